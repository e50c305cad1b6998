import { nextTick } from 'vue';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatAge } from '../../../ui/strip/age.js';
import { useHistory } from '../../../ui/strip/composables/useHistory.js';
import { schemaStatements } from '../../../ui/strip/history.js';
import { useSearchBox } from '../../../ui/strip/composables/useSearchBox.js';
import { useSettings } from '../../../ui/strip/composables/useSettings.js';
import { desktopView } from '../../../ui/testHook.js';
import { sqliteDatabase } from '../support/sqlite.js';

function memoryStorage() {
  const items = new Map();
  return { getItem: (key) => items.get(key) ?? null, setItem: (key, value) => items.set(key, String(value)) };
}

// The shell's clipboard: the newest content, numbered changes, and what the page asked.
function shellClipboard() {
  const snapshots = new Map([[0, { text: 'at start' }]]);
  let newest = 0;
  let handler;
  const clipboard = {
    log: [],
    change(content) {
      newest += 1;
      snapshots.set(newest, content);
      return handler({ snapshot: newest });
    },
    onClipboardChange: async (fn) => {
      clipboard.log.push('listen');
      handler = fn;
    },
    startMonitor: async () => clipboard.log.push('start_monitor'),
    availableTypes: async (id) => {
      const content = snapshots.get(id ?? newest);
      return Object.fromEntries(['text', 'rtf', 'html', 'image', 'files'].map((key) => [key, key in content]));
    },
    readText: async (id) => snapshots.get(id ?? newest).text,
    readRtf: async (id) => snapshots.get(id ?? newest).rtf,
    readHtml: async (id) => snapshots.get(id ?? newest).html,
    readImageBase64: async (id) => snapshots.get(id ?? newest).image,
    readFiles: async (id) => snapshots.get(id ?? newest).files,
  };
  return clipboard;
}

describe('history in the desktop set-up', () => {
  let db;
  beforeEach(async () => {
    db = await sqliteDatabase();
  });
  afterEach(async () => {
    await db.remove();
  });

  it('makes the schema, captures at start and on changes, and keeps the page and count current', async () => {
    const sent = [];
    const invoke = async (cmd, args) => {
      if (cmd === 'app') {
        return 'Editor';
      }
      // None waits from a last run.
      if (cmd === 'carried_copies') {
        return [];
      }
      expect(['execute', 'execute_each']).toContain(cmd);
      const query = args.queries ?? args.query;
      sent.push([query].flat().map((statement) => statement.split(/\s/)[0]));
      return db.execute(query, args.params ?? []);
    };
    const clipboard = shellClipboard();
    const onCopy = vi.fn();
    const settings = useSettings(memoryStorage());
    const history = useHistory({ settings, invoke, clipboard, onCopy, device: () => 'L', log: () => {} });
    const searchBox = useSearchBox();
    // The screen as it shows the history, with its search box.
    const state = Object.assign(desktopView({ history, status: searchBox.status }), {
      latestHistory: history.latest,
    });

    // The start capture and the first page after it.
    await expect.poll(() => state.list.length).toBe(1);
    await expect.poll(() => state.count).toBe(1);
    // Nothing goes out before the file is checked in one call (its version
    // and mark, the history's columns, its tables and objects, its journal)
    // and the schema made in another, its version and mark written in the
    // same transaction; then the file is put in WAL.
    const schema = [
      ['PRAGMA', 'PRAGMA', 'SELECT', 'SELECT', 'SELECT', 'PRAGMA'],
      ['BEGIN', ...schemaStatements.map((statement) => statement.split(/\s/)[0]), 'PRAGMA', 'PRAGMA', 'COMMIT'],
      ['PRAGMA'],
    ];
    expect(sent.slice(0, schema.length)).toEqual(schema);
    expect(sent.slice(schema.length).filter(([word]) => word === 'INSERT')).toHaveLength(1);
    expect(clipboard.log).toEqual(['listen', 'start_monitor']);
    expect(state.list.map(({ text, application, device }) => [text, application, device])).toEqual([
      ['at start', 'Editor', 'L'],
    ]);
    expect(state.offset).toBe(0);

    await clipboard.change({ text: 'copied' });
    await expect.poll(() => state.list.length).toBe(2);
    await expect.poll(() => state.count).toBe(2);
    // Captured within the same second: the order between them is the database's.
    expect(state.list.map(({ text }) => text).sort()).toEqual(['at start', 'copied']);
    expect(onCopy).toHaveBeenCalledTimes(2);

    // A new exclusion applies to the next change.
    settings.excludeTexts += '\nconfidential';
    await nextTick();
    const refresh = state.refresh;
    await clipboard.change({ text: 'Confidential plans' });
    expect(state.refresh).toBe(refresh);
    expect(onCopy).toHaveBeenCalledTimes(2);

    // The search narrows the page and the count.
    state.search = 'cop';
    await expect.poll(() => state.list.length).toBe(1);
    await expect.poll(() => state.count).toBe(1);
    expect(state.list.map(({ text }) => text)).toEqual(['copied']);

    // About to be shown, the screen takes the newest history at once, without
    // waiting for the page query's turn.
    await clipboard.change({ text: 'copied just before the show' });
    await nextTick();
    await state.latestHistory();
    expect(state.list.map(({ text }) => text)).toContain('copied just before the show');

    // A new search brings the highlight back to the first card, and the search
    // box keeps the focus: the next Backspace still edits the search.
    const input = { addEventListener: () => {}, blur: vi.fn() };
    searchBox.attach(input);
    state.h = 1;
    state.search = 'copied';
    await expect.poll(() => state.h).toBe(0);
    expect(input.blur).not.toHaveBeenCalled();
  });

  it('loads as many cards as a wide strip shows and as many again, there and after a scroll', async () => {
    const invoke = async (cmd, args) => (cmd === 'app' ? 'Editor' : db.execute(args.queries ?? args.query, args.params ?? []));
    const settings = useSettings(memoryStorage());
    const history = useHistory({ settings, invoke, clipboard: shellClipboard(), onCopy: () => {}, log: () => {} });
    await expect.poll(() => history.count.value).toBe(1);
    for (let n = 1; n < 66; n += 1) {
      await db.execute("INSERT INTO olix (type, text, addition, application, device) VALUES ('T', ?, '', 'Editor', 'L')", [
        `entry ${n}`,
      ]);
    }
    history.refresh();
    await expect.poll(() => history.count.value).toBe(66);

    // The strip of a 3840 px screen, inside its 8 px scroll bar: 17 cards
    // are at least partly in view.
    const listeners = {};
    const strip = {
      clientWidth: 3832,
      clientHeight: 236,
      scrollLeft: 0,
      addEventListener: (name, fn) => (listeners[name] = fn),
    };
    history.attachStrip(strip);
    await expect.poll(() => history.list.value.length).toBe(34);
    strip.scrollLeft = 252 * 20 + 16;
    listeners.scroll();
    await expect.poll(() => history.list.value.offset).toBe(20);
    expect(history.list.value).toHaveLength(34);
  });

  it('counts the ages on the cards from the moment the strip is about to be shown', async () => {
    const invoke = async (cmd, args) => (cmd === 'app' ? 'Editor' : db.execute(args.queries ?? args.query, args.params ?? []));
    const settings = useSettings(memoryStorage());
    const history = useHistory({ settings, invoke, clipboard: shellClipboard(), onCopy: () => {}, log: () => {} });
    await expect.poll(() => history.list.value.length).toBe(1);
    const [entry] = history.list.value;
    expect(formatAge(entry.updated_at, history.now.value)).toBe('now');

    // Hidden for a while and nothing read meanwhile: the show counts anew.
    const shown = entry.updated_at.getTime() + 90_000;
    vi.spyOn(Date, 'now').mockReturnValue(shown);
    try {
      await history.latest();
      expect(formatAge(entry.updated_at, history.now.value)).toBe('1m');
    } finally {
      vi.restoreAllMocks();
    }
  });
});
