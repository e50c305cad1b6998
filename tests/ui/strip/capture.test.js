import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applicationName, carriedCopiesOver, classify, createCapture, exclusionPatterns } from '../../../ui/strip/capture.js';
import { initDatabase } from '../../../ui/strip/historyFile.js';
import { settingsDefaults } from '../../../ui/strip/settings.js';
import { base64Blob, proseText } from '../../fixtures/longTexts.js';
import { sqliteDatabase } from '../support/sqlite.js';

const empty = { text: '', rtf: '', html: '', image: '', files: [] };
const snap = (content) => ({ ...empty, ...content });

// Once every step that waits only on other promises has run: the capture's
// fakes answer without timers, so one turn of the event loop is enough.
const settled = () => new Promise((resolve) => setImmediate(resolve));

function deferred() {
  let resolve;
  const promise = new Promise((yes) => (resolve = yes));
  return { promise, resolve };
}

describe('classification', () => {
  const rtf = '{\\rtf1 x}';
  const html = '<b>x</b>';
  const image = 'iVBORw0KGgo=';
  const meta = '{"title":"Example"}';

  it.each([
    // name, clipboard, metadata answer, entry
    ['plain text', { text: 'hello' }, null, ['T', 'hello', '']],
    ['short hex colour', { text: '#abc' }, null, ['C', '#abc', '']],
    ['long hex colour, upper case', { text: '#ABCDEF12' }, null, ['C', '#ABCDEF12', '']],
    ['two hex digits', { text: '#ab' }, null, ['T', '#ab', '']],
    ['nine hex digits', { text: '#abcdef123' }, null, ['T', '#abcdef123', '']],
    ['a letter beyond f', { text: '#abg' }, null, ['T', '#abg', '']],
    ['rgb with blanks', { text: 'rgb(1 2 3)' }, null, ['C', 'rgb(1 2 3)', '']],
    ['RGBA with commas', { text: 'RGBA(1, 2, 3, 0.5)' }, null, ['C', 'RGBA(1, 2, 3, 0.5)', '']],
    ['colour space', { text: 'color(display-p3 1 0 0)' }, null, ['C', 'color(display-p3 1 0 0)', '']],
    ['oklch with a', { text: 'Oklcha(0.5 0.1 20)' }, null, ['C', 'Oklcha(0.5 0.1 20)', '']],
    ['empty parentheses', { text: 'rgb()' }, null, ['T', 'rgb()', '']],
    ['a trailing blank', { text: 'hsl(1 2 3) ' }, null, ['T', 'hsl(1 2 3) ', '']],
    ['text after the parenthesis', { text: 'hwb(1 2 3);' }, null, ['T', 'hwb(1 2 3);', '']],
    ['an unknown function', { text: 'hsv(1 2 3)' }, null, ['T', 'hsv(1 2 3)', '']],
    ['colour with RTF and HTML', { text: '#fff', rtf, html }, null, ['C', '#fff', '']],
    ['link with metadata', { text: 'https://example.com' }, meta, ['L', 'https://example.com', meta]],
    ['link with metadata and HTML', { text: 'http://example.com', html }, meta, ['L', 'http://example.com', meta]],
    ['link whose lookup failed', { text: 'https://example.com' }, null, ['T', 'https://example.com', '']],
    ['link whose lookup failed, RTF', { text: 'https://example.com', rtf }, null, ['R', 'https://example.com', rtf]],
    ['link whose lookup failed, HTML', { text: 'https://example.com', html }, null, ['H', 'https://example.com', html]],
    ['link with an empty answer', { text: 'https://example.com' }, '', ['L', 'https://example.com', '']],
    ['text and RTF', { text: 'x', rtf }, null, ['R', 'x', rtf]],
    ['RTF only: its words are the text', { rtf }, null, ['R', 'x', rtf]],
    ['text and HTML', { text: 'x', html }, null, ['H', 'x', html]],
    ['text, RTF and HTML', { text: 'x', rtf, html }, null, ['H', 'x', html]],
    ['an image', { image }, null, ['I', '', image]],
    ['an image with text and HTML', { text: 'x', html, image }, null, ['I', 'x', image]],
    ['a colour with an image', { text: '#fff', image }, null, ['I', '#fff', image]],
    ['files', { files: ['/a', '/b c'] }, null, ['F', '/a\n/b c', '']],
    ['files with text and HTML', { text: 'a b', html, files: ['/a'] }, null, ['F', '/a', html]],
    ['files with an image', { html, image, files: ['/a'] }, null, ['F', '/a', image]],
    ['files with a link', { text: 'https://x.org', html, files: ['/a'] }, meta, ['F', '/a', meta]],
  ])('%s', async (_name, content, answer, [type, text, addition]) => {
    const lookup = vi.fn(async () => answer);
    expect(await classify(snap(content), lookup)).toEqual({ type, text, addition });
    expect(lookup).toHaveBeenCalledTimes((content.text ?? '').startsWith('http') ? 1 : 0);
  });

  it.each(['HTTPS://example.com', 'Http://example.com', 'ftp://example.com', ' https://example.com'])(
    '%j is not a link and is not looked up',
    async (text) => {
      const lookup = vi.fn(async () => '{}');
      expect(await classify(snap({ text }), lookup)).toEqual({ type: 'T', text, addition: '' });
      expect(lookup).not.toHaveBeenCalled();
    },
  );
});

describe('exclusion patterns', () => {
  const defaults = () => exclusionPatterns(settingsDefaults, { warn: () => {} });
  const alnum = (n) => 'aB3'.repeat(n).slice(0, n);
  const hex = (n) => '0f9a'.repeat(n).slice(0, n);
  const digits = (n) => '1234567890'.repeat(2).slice(0, n);

  it.each([
    [1, `id AKIA${alnum(16).toUpperCase()} here`, `AKIA${alnum(15)}`],
    [2, 'export AWS_ACCESS_KEY_ID=x', 'AWS_ACCESS_KEY'],
    [3, 'AZURE_STORAGE_ACCOUNT_KEY=abc', 'AZURE_KEYVAULT'],
    [4, 'GOOGLE_APPLICATION_CREDENTIALS=/k.json', 'GOOGLE_APPLICATION'],
    [5, `abc_${alnum(21)}_${alnum(59)}`, `abc_${alnum(21)}-${alnum(59)}`],
    [6, `gho_${alnum(36)}`, `gho_${alnum(35)}`],
    [7, `token: ghp_${alnum(36)}`, `ghp-${alnum(36)}`],
    [8, `ghr_${alnum(76)}`, `ghr_${alnum(75)}`],
    [9, `ghs_${alnum(36)}`, `ghs_${alnum(20)}-${alnum(16)}`],
    [10, `ghu_${alnum(36)}`, `ghx_${alnum(36)}`],
    [11, `glpat-${alnum(10)}_${alnum(9)}`, `glpat-${alnum(19)}`],
    [12, `nfu_${alnum(36)}`, `nfx_${alnum(36)}`],
    [13, `npm_${alnum(36)}`, `npm_${alnum(35)}`],
    [14, `pul-${hex(40)}`, `pul-${hex(39)}g`],
    [15, `sk_live_${alnum(24)}`, `sk_live_${alnum(23)}`],
    [16, `sk_test_${alnum(24)}`, `sk_tset_${alnum(24)}`],
    [17, `https://hooks.example/services/T${alnum(8)}/B${alnum(8)}/${alnum(24)}`, `T${alnum(8)}/B${alnum(7)}/${alnum(24)}`],
    [18, `V1.${hex(40).toUpperCase()}`, `v2.${hex(40)}`],
    [19, `xoxb-${digits(11)}-${digits(11)}-${alnum(24)}`, `xoxb-${digits(10)}-${digits(11)}-${alnum(24)}`],
    [20, `xoxp-${digits(11)}-${digits(11)}-${alnum(24)}`, `xoxq-${digits(11)}-${digits(11)}-${alnum(24)}`],
  ])('default text pattern %i catches its token and lets its near miss through', (line, caught, passed) => {
    const { text } = defaults();
    expect(text.patterns).toHaveLength(20);
    const only = text.patterns[line - 1];
    expect(only.test(caught)).toBe(true);
    expect(text.test(`before ${caught} after`)).toBe(true);
    expect(text.test(passed)).toBe(false);
  });

  it.each([
    // line, text, caught
    ['AKIA[0-9A-Z]{16}', `AKIA${'X'.repeat(16)}`, true],
    ['AKIA[0-9A-Z]{16}', `aKiA${alnum(16)}`, false],
    ['AKIA[0-9A-Z]{16}', `akia${'x'.repeat(16)}`, false],
    ['AWS_ACCESS_KEY_ID', 'aws_access_key_id = x', false],
    ['AZURE_.*_KEY', 'the azure_ storage_key', false],
    // Escapes and group names are no letters of the line: these still match with case.
    ['\\bAPI_KEY\\d', 'API_KEY1', true],
    ['\\bAPI_KEY\\d', 'api_key1', false],
    ['(?<name>TOKEN)\\x3d\\k<name>', 'TOKEN=TOKEN', true],
    ['(?<name>TOKEN)\\x3d\\k<name>', 'token=token', false],
    // Any small letter, in a class too, makes the whole line ignore case.
    ['secret', 'A SECRET', true],
    ['Secret', 'secret', true],
    ['pul-[0-9a-f]{4}', 'PUL-AB12', true],
    ['T[0-9a-zA-Z]{2}/B', 't3x/b', true],
    // Letters without case, digits and signs alone: nothing to match with case.
    ['[0-9]{3}-[0-9]{4}', 'call 555-0123', true],
    ['秘密', 'これは秘密です', true],
  ])('the line %j on %j: excluded %s', (line, text, caught) => {
    const patterns = exclusionPatterns({ excludeTexts: line }, { warn: () => {} });
    expect(patterns.text.patterns).toHaveLength(1);
    expect(patterns.text.test(text)).toBe(caught);
  });

  it('lets a long base64 blob and a long prose text through', () => {
    const { text } = defaults();
    // Runs of mixed-case letters like these sit somewhere in every long one.
    expect(text.test(base64Blob(200 * 1024))).toBe(false);
    expect(text.test(proseText(5 * 1024 * 1024))).toBe(false);
    // An upper-case key inside them is still found.
    expect(text.test(`${proseText(64 * 1024)} AKIA${'Q7'.repeat(8)} `)).toBe(true);
  });

  it.each([
    ['LastPass', true],
    ['lastpass', true],
    ['KEYCHAIN ACCESS', true],
    ['1Password', true],
    ['LastPass Helper', false],
    ['My Passwords', false],
    ['Keychain', false],
    ['', false],
  ])('the application %j is excluded: %s', (name, excluded) => {
    expect(defaults().application.test(name)).toBe(excluded);
  });

  it('skips a bad line, logs it once, and keeps the others', () => {
    const warn = vi.fn();
    const reported = new Set();
    const settings = { excludeApps: 'Vault\n[\nSafe', excludeTexts: 'secret\n(unclosed\nhidden' };
    for (let i = 0; i < 3; i += 1) {
      const patterns = exclusionPatterns(settings, { reported, warn });
      expect(patterns.application.test('vault')).toBe(true);
      expect(patterns.application.test('Safe')).toBe(true);
      expect(patterns.text.test('a Secret word')).toBe(true);
      expect(patterns.text.test('well hidden')).toBe(true);
      expect(patterns.text.test('(unclosed')).toBe(false);
    }
    expect(warn).toHaveBeenCalledTimes(2);
    expect(warn.mock.calls.map(([message]) => message)).toEqual([
      expect.stringMatching(/excluded applications.*Invalid regular expression/),
      expect.stringMatching(/excluded texts.*Invalid regular expression/),
    ]);
  });

  it('keeps each line to itself', () => {
    const patterns = exclusionPatterns(
      // Joined into one expression, these would make "Pass|Word" match inside
      // names, "x(" and ")y" a valid group, and the second \1 the first group.
      { excludeApps: 'Pass|Word\nVault', excludeTexts: 'x(\n)y\n(a)\\1\n(b)\\1' },
      { warn: () => {} },
    );
    expect(patterns.application.test('Word')).toBe(true);
    expect(patterns.application.test('Passport')).toBe(false);
    expect(patterns.application.test('Wordpad')).toBe(false);
    expect(patterns.application.test('MyPass')).toBe(false);
    expect(patterns.text.test('xy')).toBe(false);
    expect(patterns.text.test('bb')).toBe(true);
    expect(patterns.text.test('ab')).toBe(false);
  });

  it('empty lists and blank lines exclude nothing', () => {
    for (const list of ['', '\n\n', '\n']) {
      const patterns = exclusionPatterns({ excludeApps: list, excludeTexts: list }, { warn: () => {} });
      expect(patterns.application.test('')).toBe(false);
      expect(patterns.text.test('anything')).toBe(false);
      expect(patterns.text.test('')).toBe(false);
    }
  });
});

describe('application names', () => {
  it.each([
    ['Editor', 'L', false, 'Editor'],
    ['/usr/bin/editor.exe', 'L', true, '/usr/bin/editor.exe'],
    ['C:\\Program Files\\Editor\\Editor.exe', 'W', false, 'Editor'],
    ['notepad.exe', 'W', false, 'notepad'],
    ['App.EXE', 'W', false, 'App.EXE'],
    ['C:\\Tools\\Copy.exe', 'W', true, 'Explorer'],
  ])('%j on %s (files: %s) is %j', (name, device, files, expected) => {
    expect(applicationName(name, device, files)).toBe(expected);
  });
});

// A shell clipboard over numbered snapshots; a read without a number gets the
// newest. `delays` holds per-snapshot promises its reads wait for.
function fakeClipboard(snapshots, delays = {}) {
  const asked = [];
  const read = (key, name) => async (id) => {
    asked.push([name, id]);
    await delays[id];
    const content = snapshots[id ?? Math.max(...Object.keys(snapshots).map(Number))];
    if (!content) {
      throw `clipboard snapshot ${id} is no longer kept`;
    }
    if (content[key] === undefined) {
      throw `the clipboard holds no ${key}`;
    }
    return content[key];
  };
  return {
    asked,
    availableTypes: async (id) => {
      asked.push(['available_types', id]);
      await delays[id];
      const content = snapshots[id ?? Math.max(...Object.keys(snapshots).map(Number))];
      if (!content) {
        throw `clipboard snapshot ${id} is no longer kept`;
      }
      return {
        text: content.text !== undefined,
        rtf: content.rtf !== undefined,
        html: content.html !== undefined,
        // As the shell tells it: an image without bytes is none.
        image: content.image !== undefined && content.image !== '',
        files: content.files !== undefined,
      };
    },
    readText: read('text', 'read_text'),
    readRtf: read('rtf', 'read_rtf'),
    readHtml: read('html', 'read_html'),
    readImageBase64: read('image', 'read_image_base64'),
    readFiles: read('files', 'read_files'),
  };
}

describe('capture', () => {
  let db;
  beforeEach(async () => {
    db = await sqliteDatabase();
    await initDatabase(db.execute);
  });
  afterEach(async () => {
    await db.remove();
  });

  const stored = () => db.execute('SELECT type, text, addition, application, device, updates FROM olix ORDER BY id');

  function capturer(clipboard, options = {}) {
    const events = [];
    const warn = vi.fn();
    const capture = createCapture({
      clipboard,
      app: async () => 'Editor',
      execute: db.execute,
      device: () => 'L',
      exclusions: () => exclusionPatterns(settingsDefaults, { warn }),
      lookupLink: async () => null,
      onCopy: () => events.push('copy'),
      onStored: () => events.push('stored'),
      warn,
      ...options,
    });
    return { capture, events, warn };
  }

  it('reads the numbered snapshot, only the formats it holds, and stores the entry', async () => {
    const clipboard = fakeClipboard({ 4: { text: 'old' }, 5: { text: 'hello', html: '<i>hello</i>' } });
    const { capture, events } = capturer(clipboard);
    expect(await capture(5)).toBe(true);
    // The text is asked for beside the formats; the others only when present.
    expect(clipboard.asked.sort()).toEqual([
      ['available_types', 5],
      ['read_html', 5],
      ['read_text', 5],
    ]);
    expect(events).toEqual(['copy', 'stored']);
    expect(await stored()).toEqual([['H', 'hello', '<i>hello</i>', 'Editor', 'L', '0']]);
  });

  it.each([
    ['an empty clipboard', {}],
    ['an empty text', { text: '' }],
    ['an empty image and file list', { image: '', files: [] }],
    ['an empty text and RTF', { text: '', rtf: '' }],
    ['a token in the text', { text: `key: ghp_${'a'.repeat(36)}`, image: 'iVBOR', files: ['/a'] }],
  ])('%s stores nothing and signals nothing', async (_name, content) => {
    const { capture, events } = capturer(fakeClipboard({ 1: content }));
    expect(await capture(1)).toBe(false);
    expect(events).toEqual([]);
    expect(await stored()).toEqual([]);
  });

  it('the text patterns see the plain text only, never the paths, RTF or HTML', async () => {
    const token = `ghp_${'a'.repeat(36)}`;
    const { capture } = capturer(fakeClipboard({ 1: { html: `<b>${token}</b>`, files: [`/tmp/${token}`] } }));
    expect(await capture(1)).toBe(true);
    expect((await stored())[0].slice(0, 2)).toEqual(['F', `/tmp/${token}`]);
  });

  it('a copy of RTF alone is stored with its words, which the text patterns see like any text', async () => {
    const rtf = '{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 quarterly report\\par}';
    const { capture } = capturer(fakeClipboard({ 1: { rtf } }));
    expect(await capture(1)).toBe(true);
    expect((await stored())[0].slice(0, 3)).toEqual(['R', 'quarterly report', rtf]);
    const token = `ghp_${'a'.repeat(36)}`;
    const secret = capturer(fakeClipboard({ 1: { rtf: `{\\rtf1 ${token}}` } }));
    expect(await secret.capture(1)).toBe(false);
    expect(secret.events).toEqual([]);
  });

  it('an excluded application stores nothing; the empty name only when a line matches it', async () => {
    const { capture, events } = capturer(fakeClipboard({ 1: { text: 'pw' } }), { app: async () => 'lastpass' });
    expect(await capture(1)).toBe(false);
    const unnamed = capturer(fakeClipboard({ 1: { text: 'pw' } }), {
      app: async () => '',
      exclusions: () => exclusionPatterns({ excludeApps: '.*', excludeTexts: '' }),
    });
    expect(await unnamed.capture(1)).toBe(false);
    expect(events).toEqual([]);
    const plain = capturer(fakeClipboard({ 1: { text: 'pw' } }), { app: async () => '' });
    expect(await plain.capture(1)).toBe(true);
    expect(await stored()).toEqual([['T', 'pw', '', '', 'L', '0']]);
  });

  it('a failed read or a refused app ends the capture quietly; a refused insert after its signal', async () => {
    const gone = capturer(fakeClipboard({ 2: { text: 'x' } }));
    expect(await gone.capture(1)).toBe(false);
    expect(gone.events).toEqual([]);
    expect(gone.warn.mock.calls[0][0]).toMatch(/snapshot 1 is no longer kept/);

    const noApp = capturer(fakeClipboard({ 1: { text: 'x' } }), {
      app: () => Promise.reject('the foreground window cannot be found'),
    });
    expect(await noApp.capture(1)).toBe(false);
    expect(noApp.events).toEqual([]);

    const refused = capturer(fakeClipboard({ 1: { text: 'secret text' } }), {
      execute: () => Promise.reject('SQLite failure: `disk I/O error`'),
    });
    expect(await refused.capture(1)).toBe(false);
    expect(refused.events).toEqual(['copy']);
    // Only the error is logged, never what was copied.
    expect(refused.warn.mock.calls.flat().join(' ')).not.toContain('secret text');
  });

  it('copies that meet another writer wait, and are stored in the order they came once it lets go', async () => {
    let locked = true;
    const execute = (query, params) => (locked ? Promise.reject('SQLite failure: `database is locked`') : db.execute(query, params));
    const due = new Set();
    const timers = { setTimeout: (run) => due.add(run) && run, clearTimeout: (run) => due.delete(run) };
    const held = [];
    const clipboard = fakeClipboard({ 1: { text: 'one' }, 2: { text: 'two' }, 3: { text: 'three' } });
    const { capture, events } = capturer(clipboard, { execute, timers, onHeld: (lost) => held.push(lost) });
    expect(await Promise.all([capture(1), capture(2), capture(3)])).toEqual([false, false, false]);

    locked = false;
    for (const run of due) {
      run();
    }
    await vi.waitFor(async () => expect((await stored()).map((row) => row[1])).toEqual(['one', 'two', 'three']));
    expect(events).toEqual(['copy', 'copy', 'copy', 'stored', 'stored', 'stored']);
    expect([...new Set(held)]).toEqual([0]);
  });

  // The statement threads' own refusals: every thread was held, and a copy
  // tried again later goes in.
  it.each([
    'refused: the statement waited 1 s for a thread while long statements held them',
    'refused: the statement ran past 250 ms while another waited 500 ms for a thread',
    'refused: the statement ran past 250 ms while too many other long statements were running',
  ])('a copy refused with "%s" waits and is stored once a thread is free', async (refusal) => {
    let refusals = 1;
    const execute = (query, params) => (refusals-- > 0 ? Promise.reject(refusal) : db.execute(query, params));
    const due = new Set();
    const timers = { setTimeout: (run) => due.add(run) && run, clearTimeout: (run) => due.delete(run) };
    const { capture, events, warn } = capturer(fakeClipboard({ 1: { text: 'one' } }), { execute, timers });
    expect(await capture(1)).toBe(false);
    expect(await stored()).toEqual([]);
    for (const run of due) {
      run();
    }
    await vi.waitFor(async () => expect(await stored()).toEqual([['T', 'one', '', 'Editor', 'L', '0']]));
    expect(events).toEqual(['copy', 'stored']);
    expect(warn).not.toHaveBeenCalled();
  });

  it.each(['refused: the statement ran longer than 30 s', 'refused: the answer is larger than 256 MiB'])(
    'a copy refused with "%s" ends there',
    async (refusal) => {
      const timers = { setTimeout: vi.fn(), clearTimeout: () => {} };
      const { capture, events, warn } = capturer(fakeClipboard({ 1: { text: 'one' } }), {
        execute: () => Promise.reject(refusal),
        timers,
      });
      expect(await capture(1)).toBe(false);
      expect(events).toEqual(['copy']);
      expect(timers.setTimeout).not.toHaveBeenCalled();
      expect(warn).toHaveBeenCalledWith(`olix: a capture could not be stored: ${refusal}`);
    },
  );

  // The back end's keeping of the copies that wait (carriedCopiesOver's
  // commands), in the order the copies were made; a picture bound from its
  // snapshot when it is handed over. `store` runs a kept copy's insert.
  function keeper(snapshots, left = []) {
    const kept = left.map((fields, i) => ({ id: 100 + i, order: 0, fields }));
    let next = 1;
    const invoke = async (cmd, args) => {
      if (cmd === 'carried_copies') {
        return kept.map(({ id, fields }) => ({ id, bytes: fields.join('').length }));
      }
      if (cmd === 'drop_carried') {
        kept.splice(kept.findIndex(({ id }) => id === args.id) >>> 0, 1);
        return null;
      }
      expect(cmd).toBe('carry_copy');
      const fields = [...args.params];
      if (args.imageParam) {
        const content = snapshots[args.imageSnapshot];
        if (!content) {
          throw `clipboard snapshot ${args.imageSnapshot} is no longer kept`;
        }
        fields[args.imageParam - 1] = content.image;
      }
      kept.push({ id: next, order: args.order, fields });
      kept.sort((a, b) => a.order - b.order);
      return { id: next++, bytes: fields.join('').length };
    };
    const store = async (query, params, options = {}) => {
      if (options.carried === undefined) {
        return db.execute(query, params);
      }
      const at = kept.findIndex(({ id }) => id === options.carried);
      const rows = await db.execute(query, kept[at].fields);
      kept.splice(at, 1);
      return rows;
    };
    return { carried: carriedCopiesOver(invoke), kept, store };
  }

  it('a picture is handed over at once and outlives its snapshot; what waits is kept in the order it was made', async () => {
    let locked = true;
    const picture = 'iVBORw0KGgo=';
    const snapshots = { 1: { text: 'one' }, 2: { image: picture }, 3: { text: 'three' } };
    const back = keeper(snapshots);
    const execute = (query, params, options) =>
      locked ? Promise.reject('SQLite failure: `database is locked`') : back.store(query, params, options);
    const due = new Set();
    const timers = { setTimeout: (run) => due.add(run) && run, clearTimeout: (run) => due.delete(run) };
    const { capture, warn } = capturer(fakeClipboard(snapshots), { execute, timers, carried: back.carried });
    expect(await Promise.all([capture(1), capture(2), capture(3)])).toEqual([false, false, false]);
    // The shell gives the snapshot up; the picture waits with its bytes.
    delete snapshots[2];
    expect(back.kept.map(({ fields }) => fields[1] || fields[2])).toEqual(['one', picture, 'three']);

    locked = false;
    for (const run of due) {
      run();
    }
    await vi.waitFor(async () =>
      expect((await stored()).map((row) => row.slice(0, 3))).toEqual([
        ['T', 'one', ''],
        ['I', '', picture],
        ['T', 'three', ''],
      ]),
    );
    expect(back.kept).toEqual([]);
    expect(warn).not.toHaveBeenCalled();
  });

  it('the copies the last run left waiting are stored before the first capture', async () => {
    const back = keeper({}, [['T', 'left one', '', 'Editor', 'L'], ['T', 'left two', '', 'Editor', 'L']]);
    const { capture } = capturer(fakeClipboard({ 1: { text: 'new' } }), { execute: back.store, carried: back.carried });
    await capture(1);
    await vi.waitFor(async () => expect((await stored()).map((row) => row[1])).toEqual(['left one', 'left two', 'new']));
    expect(back.kept).toEqual([]);
  });

  it('a repeat from another application keeps the first one', async () => {
    let name = 'First';
    const { capture } = capturer(fakeClipboard({ 1: { text: 'same' }, 2: { text: 'same' } }), { app: async () => name });
    await capture(1);
    name = 'Second';
    await capture(2);
    expect(await stored()).toEqual([['T', 'same', '', 'First', 'L', '1']]);
  });

  it('waits for the schema before it inserts', async () => {
    const ready = deferred();
    const execute = vi.fn(db.execute);
    const { capture, events } = capturer(fakeClipboard({ 1: { text: 'early' } }), { ready: ready.promise, execute });
    const done = capture(1);
    await settled();
    expect(events).toEqual(['copy']);
    expect(execute).not.toHaveBeenCalled();
    ready.resolve(false);
    expect(await done).toBe(true);
  });

  it('stores overlapping captures in the order their changes came', async () => {
    // 1 waits for its link lookup, 2 for its reads; 3 is empty and 4 fails;
    // 5 to 40 answer at once.
    const snapshots = {
      1: { text: 'https://example.com/slow' },
      2: { text: 'second' },
      3: { text: '' },
      5: { text: 'fifth', rtf: '{\\rtf1 fifth}' },
    };
    for (let i = 6; i <= 40; i += 1) {
      snapshots[i] = { text: `change ${i}` };
    }
    const slowReads = deferred();
    const slowLink = deferred();
    const clipboard = fakeClipboard(snapshots, { 2: slowReads.promise });
    const { capture, events } = capturer(clipboard, {
      lookupLink: (url) => (url.endsWith('/slow') ? slowLink.promise : null),
    });
    const all = [];
    for (let i = 1; i <= 40; i += 1) {
      all.push(capture(i));
    }
    // Every later capture is read and waiting; nothing reached the database before the first.
    await settled();
    expect(await stored()).toEqual([]);
    slowReads.resolve();
    await settled();
    expect(await stored()).toEqual([]);
    slowLink.resolve('{"title":"Slow"}');
    expect(await Promise.all(all)).toEqual([true, true, false, false, ...Array(36).fill(true)]);

    const texts = (await stored()).map((row) => row[1]);
    expect(texts).toEqual(['https://example.com/slow', 'second', 'fifth', ...Array.from({ length: 35 }, (_, i) => `change ${i + 6}`)]);
    expect(events.filter((event) => event === 'stored')).toHaveLength(38);
  });
});
