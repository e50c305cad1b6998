import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { debounce } from '../../../ui/strip/debounce.js';
import {
  applicationId,
  deleteStatement,
  executeOver,
  insertStatement,
  schemaStatements,
  tagStatement,
} from '../../../ui/strip/history.js';
import { initDatabase } from '../../../ui/strip/historyFile.js';
import {
  buildHistoryQuery,
  countPartQueries,
  createHistoryQuery,
  idBoundsQuery,
  likePattern,
  parseStoredTime,
  toPageEntry,
} from '../../../ui/strip/historyQuery.js';
import { readPage } from '../support/historyPage.js';
import { sqliteDatabase } from '../support/sqlite.js';

// A promise with its resolve and reject at hand.
function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('schema on a real database', () => {
  let db;
  beforeEach(async () => {
    db = await sqliteDatabase();
  });
  afterEach(async () => {
    await db.remove();
  });

  const insert = (type, text, addition = '', application = 'Editor') =>
    db.execute(insertStatement, [type, text, addition, application, 'L']);
  const rows = () => db.execute('SELECT type, text, addition, application, updates FROM olix ORDER BY id');

  it('makes the table, its indexes, the counts, the search index and the triggers, and keeps the rows at the next start', async () => {
    const startCapture = vi.fn();
    expect(await initDatabase(db.execute, { startCapture })).toBe(true);
    expect(startCapture).toHaveBeenCalledTimes(1);
    await insert('T', 'kept');

    expect(await initDatabase(db.execute, { startCapture })).toBe(true);
    expect(await rows()).toEqual([['T', 'kept', '', 'Editor', '0']]);
    const objects = await db.execute("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name, type");
    // Not the search index's own tables.
    expect(objects.filter(([, name]) => !/^olix_search_(config|data|docsize|idx)$/.test(name))).toEqual([
      ['index', 'index_application'],
      ['index', 'index_shown'],
      ['index', 'index_tag_updated_at'],
      ['index', 'index_text'],
      ['index', 'index_type_tag_updated_at'],
      ['index', 'index_type_tag_updates_updated_at'],
      ['index', 'index_updated_at'],
      ['index', 'index_updates_updated_at'],
      ['trigger', 'ins'],
      ['table', 'olix'],
      ['table', 'olix_count'],
      ['trigger', 'olix_count_delete'],
      ['trigger', 'olix_count_insert'],
      ['trigger', 'olix_count_update'],
      ['table', 'olix_part'],
      ['trigger', 'olix_recount'],
      ['view', 'olix_recount'],
      ['table', 'olix_search'],
      ['trigger', 'olix_search_delete'],
      ['trigger', 'olix_search_fill'],
      ['table', 'olix_search_from'],
      ['trigger', 'olix_search_insert'],
      ['trigger', 'olix_search_reset'],
      ['trigger', 'olix_search_update'],
      ['table', 'olix_thumb'],
      ['trigger', 'olix_thumb_delete'],
    ]);
    // The file stays one that an older Olix opens and writes; now that it is
    // the page's, it is in WAL, whatever mode it came in.
    expect(await db.execute('PRAGMA user_version')).toEqual([['1']]);
    expect(await db.execute('PRAGMA application_id')).toEqual([[String(applicationId)]]);
    expect(await db.execute('PRAGMA journal_mode')).toEqual([['wal']]);
    // The repeat check finds its rows through the text index.
    const plan = await db.execute("EXPLAIN QUERY PLAN SELECT id FROM olix WHERE text = 'kept'");
    expect(plan.map((row) => row.at(-1)).join(' ')).toMatch(/USING (COVERING )?INDEX index_text/);
  });

  it('sends a later start only what the file lacks, and puts back what went missing', async () => {
    const objects = () => db.execute("SELECT type, name, sql FROM sqlite_master ORDER BY name, type");
    await initDatabase(db.execute);
    const made = await objects();
    await insert('T', 'one');
    await insert('T', 'two');
    const sent = [];
    const recording = (query, params) => {
      sent.push(...[query].flat());
      return db.execute(query, params);
    };

    await initDatabase(recording);
    // The checks, the repairs that test for themselves, and the repeat trigger made afresh.
    expect(sent.filter((query) => /^CREATE .*IF NOT EXISTS/.test(query))).toEqual([]);
    expect(sent.filter((query) => /^DROP TRIGGER IF EXISTS ins;$/.test(query))).toHaveLength(1);
    expect(sent.length).toBeLessThan(schemaStatements.length / 2);

    // What an erase stopped half-way, or an older Olix, leaves behind.
    await db.execute('DROP INDEX index_text');
    await db.execute('DROP TRIGGER olix_count_delete');
    await db.execute('DELETE FROM olix WHERE text = ?', ['one']);
    sent.length = 0;
    await initDatabase(recording);
    expect(sent).toContain('CREATE INDEX IF NOT EXISTS index_text ON olix (text);');
    expect(sent.filter((query) => /^CREATE .*IF NOT EXISTS/.test(query))).toHaveLength(2);
    expect(await objects()).toEqual(made);
    expect(await db.execute('SELECT sum(entries) FROM olix_count')).toEqual([['1']]);
  });

  it('a repeat moves the entry instead of adding one', async () => {
    await initDatabase(db.execute);
    await insert('T', 'same', '', 'First');
    await insert('T', 'same', '', 'Second');
    await insert('R', 'rich', '{\\rtf1 rich}');
    // A plain copy of a rich entry's text is a repeat of it.
    await insert('T', 'rich');
    // The same text with another RTF is a new entry; with the same RTF a repeat.
    await insert('R', 'rich', '{\\rtf1 other}');
    await insert('R', 'rich', '{\\rtf1 other}');
    // An image without text repeats only the same image.
    await insert('I', '', 'iVBORa');
    await insert('I', '', 'iVBORb');
    await insert('I', '', 'iVBORa');
    expect(await rows()).toEqual([
      ['T', 'same', '', 'First', '1'],
      ['R', 'rich', '{\\rtf1 rich}', 'Editor', '1'],
      ['R', 'rich', '{\\rtf1 other}', 'Editor', '1'],
      ['I', '', 'iVBORa', 'Editor', '1'],
      ['I', '', 'iVBORb', 'Editor', '0'],
    ]);
    // Quotes and the like are data: bound, never spliced.
    await insert('T', "it's'); DROP TABLE olix; --", '', "O'Brien");
    expect((await rows()).at(-1)).toEqual(['T', "it's'); DROP TABLE olix; --", '', "O'Brien", '0']);
  });

  // The texts of the first page, as the strip shows them.
  const page = async (tag = 0) => {
    const { query, params } = buildHistoryQuery({ tag });
    return (await db.execute(query, params)).map((row) => row[2]);
  };

  it('puts the newest capture first, within one second too, and a repeat in front', async () => {
    await initDatabase(db.execute);
    for (const text of ['one', 'two', 'three', 'four']) {
      await insert('T', text);
    }
    await insert('T', 'two');
    expect(await page()).toEqual(['two', 'four', 'three', 'one']);
    await insert('T', 'four');
    await insert('T', 'four');
    expect(await page()).toEqual(['four', 'two', 'three', 'one']);
    expect(await page(4)).toEqual(['four', 'two']);
    // The stored time is UTC with milliseconds, read as such.
    const { query, params } = buildHistoryQuery({});
    const [first] = await db.execute(query, params);
    expect(first[8]).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$/);
    expect(Math.abs(Date.now() - toPageEntry(first).updated_at.getTime())).toBeLessThan(60000);
  });

  it('keeps an older history file in order: whole-second times, then new captures', async () => {
    await db.execute(schemaStatements[0]);
    const at = (seconds) => new Date(Date.now() - seconds * 1000).toISOString().slice(0, 19).replace('T', ' ');
    const old = [
      ['earliest', at(3600)],
      ['same second, first', at(60)],
      ['same second, second', at(60)],
    ];
    for (const [text, time] of old) {
      await db.execute(
        "INSERT INTO olix (type, text, addition, application, device, updated_at) VALUES ('T', ?, '', 'Editor', 'L', ?)",
        [text, time],
      );
    }
    await initDatabase(db.execute);
    await insert('T', 'new');
    await insert('T', 'earliest');
    expect(await page()).toEqual(['earliest', 'new', 'same second, second', 'same second, first']);
  });

  it('a failed statement stops the schema and the start capture, and still releases the waiters', async () => {
    const sent = [];
    const warn = vi.fn();
    const startCapture = vi.fn();
    // The schema goes in one call, which fails as a whole.
    const execute = async (query) => {
      sent.push(query);
      if ([query].flat().some((statement) => schemaStatements.includes(statement))) {
        throw 'SQLite failure: `disk I/O error`';
      }
      return Array.isArray(query) ? query.map(() => []) : [];
    };
    expect(await initDatabase(execute, { startCapture, warn })).toBe(false);
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual(expect.arrayContaining(schemaStatements));
    expect(startCapture).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toMatch(/disk I\/O error/);
  });

  it('sends the statements without params, unless they have placeholders', async () => {
    const invoke = vi.fn(async () => []);
    const execute = executeOver(invoke);
    await execute('DELETE FROM olix');
    await execute(insertStatement, ['T', 'a', '', '', 'L']);
    await execute(['BEGIN', 'COMMIT']);
    expect(invoke.mock.calls).toEqual([
      ['execute', { query: 'DELETE FROM olix' }],
      ['execute', { query: insertStatement, params: ['T', 'a', '', '', 'L'] }],
      ['execute_each', { queries: ['BEGIN', 'COMMIT'] }],
    ]);
  });

  it('the delete and tag statements take integers only', () => {
    expect(deleteStatement(12)).toBe('DELETE FROM olix WHERE id = 12');
    expect(tagStatement(12, 3)).toBe('UPDATE olix SET tag = 3 WHERE id = 12');
    expect(() => deleteStatement('1 OR 1=1')).toThrow(/integer/);
    expect(() => tagStatement(1, 2.5)).toThrow(/integer/);
  });
});

describe('page query text', () => {
  // An image's addition is read apart from the page.
  const select =
    "SELECT id, type, text, CASE WHEN type = 'I' THEN '' ELSE addition END AS addition, application, device, tag, updates, updated_at FROM olix ";
  const newest = ' ORDER BY updated_at DESC, id DESC';
  // Newest first without a filter, the page reads what its cards show from one index.
  const shown = 'INDEXED BY index_shown ';

  // Without a search the count comes from the counts the triggers keep.
  it.each([
    [0, '', newest, [], '', shown],
    [1, 'WHERE tag = ?', newest, ['1']],
    [2, 'WHERE tag = ?', newest, ['2']],
    [3, 'WHERE tag = ?', newest, ['3']],
    [4, 'WHERE updates > 0', ' ORDER BY updates DESC, updated_at DESC, id DESC', [], 'WHERE repeated = 1'],
    [5, "WHERE type == 'I'", newest, []],
    [6, "WHERE type == 'F'", newest, []],
    [7, "WHERE type == 'L'", newest, []],
    [8, "WHERE type == 'C'", newest, []],
    [9, '', newest, [], '', shown],
    [-1, '', newest, [], '', shown],
  ])('filter %i without search', (tag, condition, order, params, counted = condition, index = '') => {
    const built = buildHistoryQuery({ search: '', tag, offset: 20, applications: ['Editor'] });
    expect(built).toEqual({
      query: `${select}${index}${condition}${order} LIMIT 10 OFFSET 20`,
      countQuery: `SELECT coalesce(sum(entries), 0) FROM olix_count ${counted}`,
      params,
      offset: 20,
    });
  });

  it.each([
    ['text only', 0, [], "WHERE text LIKE ? ESCAPE '\\'", ['%ab%']],
    ['text with a filter', 2, [], "WHERE text LIKE ? ESCAPE '\\' AND tag = ?", ['%ab%', '2']],
    ['a name found', 0, ['Lab', 'Editor', 'TABLE'], "WHERE text LIKE ? ESCAPE '\\' OR application IN (?, ?)", ['%ab%', 'Lab', 'TABLE']],
    [
      'a name found, with a filter',
      1,
      ['Lab'],
      "WHERE (text LIKE ? ESCAPE '\\' OR application IN (?)) AND tag = ?",
      ['%ab%', 'Lab', '1'],
    ],
    ['a name found, filter 4', 4, ['Lab'], "WHERE (text LIKE ? ESCAPE '\\' OR application IN (?)) AND updates > 0", ['%ab%', 'Lab']],
  ])('search with %s', (_name, tag, applications, condition, params) => {
    const built = buildHistoryQuery({ search: 'ab', tag, offset: 0, applications });
    // Without a filter the newest entries are read first, the condition as one term.
    const read = tag === 0 ? ` AND (${condition.slice('WHERE '.length)})` : condition;
    expect(built.query).toContain(`${read} ORDER BY`);
    expect(built.countQuery).toBe(`SELECT count(*) FROM olix ${condition}`);
    expect(built.params).toEqual(params);
  });

  it.each([
    ['50%', '%50\\%%'],
    ['a_b', '%a\\_b%'],
    ['C:\\dir', '%C:\\\\dir%'],
    ["it's", "%it's%"],
    [' ', '% %'],
  ])('the search %j matches itself as %j', (search, pattern) => {
    expect(likePattern(search)).toBe(pattern);
  });

  it('an offset that is not a whole number of entries reads as 0', () => {
    expect(buildHistoryQuery({ offset: undefined }).offset).toBe(0);
    expect(buildHistoryQuery({ offset: '5; DROP TABLE olix' }).query).toMatch(/ OFFSET 0$/);
  });
});

describe('page query on a real database', () => {
  let db;
  const fixtures = [
    // type, text, addition, application, tag, updates, updated_at
    ['T', 'grows 50% a year', '', 'Editor', 0, 0, '2024-01-01 10:00:01'],
    ['T', 'grows 500 a year', '', 'Editor', 1, 0, '2024-01-01 10:00:02'],
    ['T', 'snake_case', '', 'Terminal', 0, 3, '2024-01-01 10:00:03'],
    ['T', 'snakeXcase', '', 'Terminal', 1, 3, '2024-01-01 10:00:04'],
    ['T', "it's here", '', "O'Brien's Notes", 0, 1, '2024-01-01 10:00:05'],
    ['I', '', 'iVBOR', 'Paint', 1, 0, '2024-01-01 10:00:06'],
    ['F', '/home/me/a.txt', '', 'Files', 0, 0, '2024-01-01 10:00:07'],
    ['L', 'https://example.com', '{}', 'Browser', 0, 0, '2024-01-01 10:00:08'],
    ['C', '#fff', '', 'Browser', 0, 0, '2024-01-01 10:00:09'],
    ['T', 'ÄBC Ärger', '', 'Editor', 0, 0, '2024-01-01 10:00:10'],
    ['T', 'back\\slash', '', 'Editor', 0, 0, '2024-01-01 10:00:11'],
  ];

  beforeAll(async () => {
    db = await sqliteDatabase();
    await initDatabase(db.execute);
    for (const [type, text, addition, application, tag, updates, at] of fixtures) {
      await db.execute(
        'INSERT INTO olix (type, text, addition, application, device, tag, updates, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
        [type, text, addition, application, 'L', String(tag), String(updates), at],
      );
    }
  });
  afterAll(async () => {
    await db.remove();
  });

  // The texts the page query finds, and what the count query counts.
  // A count read in parts counts the same.
  async function found(options) {
    const { query, countQuery, params, countParams = params, countParts, pageParts } = buildHistoryQuery({
      offset: 0,
      applications: [],
      ...options,
    });
    const { rows, partsCount } = await readPage(db, { query, params, pageParts });
    const [[count]] = await db.execute(countQuery, countParams);
    if (partsCount !== undefined) {
      expect(partsCount).toBe(Number(count));
    }
    if (countParts) {
      const [[low, high]] = await db.execute(idBoundsQuery, []);
      const parts = countPartQueries(countParts, low, high);
      expect(parts).toHaveLength(3);
      let sum = 0;
      for (const part of parts) {
        sum += Number((await db.execute(part.query, part.params))[0][0]);
      }
      expect(sum).toBe(Number(count));
    }
    return { texts: rows.map((row) => row[2]), count: Number(count) };
  }

  it.each([
    ['everything, newest first', {}, fixtures.map((row) => row[1]).reverse().slice(0, 10), 11],
    ['"%" as itself', { search: '50%' }, ['grows 50% a year'], 1],
    [
      'one letter, in parts',
      { search: 'S' },
      ['back\\slash', 'https://example.com', "it's here", 'snakeXcase', 'snake_case', 'grows 500 a year', 'grows 50% a year'],
      7,
    ],
    ['two letters', { search: 'ca' }, ['snakeXcase', 'snake_case'], 2],
    [
      'one letter or an application, in parts',
      { search: 'p', applications: ['Paint'] },
      ['https://example.com', ''],
      2,
    ],
    ['four letters', { search: 'grow' }, ['grows 500 a year', 'grows 50% a year'], 2],
    ['"_" as itself', { search: 'e_c' }, ['snake_case'], 1],
    ['a backslash as itself', { search: 'k\\s' }, ['back\\slash'], 1],
    ['a quote', { search: "it's" }, ["it's here"], 1],
    ['ASCII letters in any case', { search: 'SNAKE' }, ['snakeXcase', 'snake_case'], 2],
    ['other letters only in their own case', { search: 'äbc' }, [], 0],
    ['red bookmarks', { tag: 1 }, ['', 'snakeXcase', 'grows 500 a year'], 3],
    ['repeats, most repeated first', { tag: 4 }, ['snakeXcase', 'snake_case', "it's here"], 3],
    ['images', { tag: 5 }, [''], 1],
    ['files', { tag: 6 }, ['/home/me/a.txt'], 1],
    ['links', { tag: 7 }, ['https://example.com'], 1],
    ['colours', { tag: 8 }, ['#fff'], 1],
    ['an unknown filter', { tag: 12, search: 'grows' }, ['grows 500 a year', 'grows 50% a year'], 2],
    ['an application by name', { search: 'term', applications: ['Editor', 'Terminal'] }, ['snakeXcase', 'snake_case'], 2],
    ['an application with a quote', { search: "o'b", applications: ["O'Brien's Notes"] }, ["it's here"], 1],
    [
      'an application or a text, within the filter',
      { search: 'a', tag: 1, applications: ['Paint'] },
      ['', 'snakeXcase', 'grows 500 a year'],
      3,
    ],
  ])('finds %s', async (_name, options, texts, count) => {
    expect(await found(options)).toEqual({ texts, count });
  });

  it('pages ten at a time', async () => {
    expect((await found({ offset: 10 })).texts).toEqual(['grows 50% a year']);
    const { query, params } = buildHistoryQuery({ offset: 10 });
    expect(query.endsWith(' LIMIT 10 OFFSET 10')).toBe(true);
    expect(params).toEqual([]);
  });
});

// A search of one or two letters reads only the newest entries when they
// fill its page, and the whole history in parts when they do not; either way
// it must find what one read of every entry finds, also where repeats have
// moved old entries to the front and times are equal.
describe('a search of one or two letters, newest first or in parts', () => {
  let db;
  const words = ['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta', 'theta', 'kappa', 'lambda', 'sigma'];
  beforeAll(async () => {
    db = await sqliteDatabase();
    await initDatabase(db.execute);
    // Whole seconds, as older files have them: equal times, in id order.
    for (let i = 0; i < 20; i += 1) {
      await db.execute(
        "INSERT INTO olix (type, text, addition, application, device, updated_at) VALUES ('T', ?, '', ?, 'L', '2024-01-01 10:00:00')",
        [`${words[i % 10]} ${i}`, i % 7 === 0 ? 'Xterm' : 'Editor'],
      );
    }
    for (let i = 20; i < 60; i += 1) {
      await db.execute(insertStatement, ['T', `${words[i % 10]} ${i}${i % 9 === 0 ? ' qz' : ''}`, '', 'Editor', 'L']);
    }
    // Repeats move old entries in front of newer ones.
    for (const i of [3, 25, 11, 40, 0]) {
      await db.execute(insertStatement, ['T', `${words[i % 10]} ${i}`, '', 'Editor', 'L']);
    }
  });
  afterAll(async () => {
    await db.remove();
  });

  const select =
    "SELECT id, type, text, CASE WHEN type = 'I' THEN '' ELSE addition END AS addition, application, device, tag, updates, updated_at FROM olix";
  // One read of every entry, as the page's query was.
  async function everyEntry(search, names, offset) {
    const test = `(text LIKE ? ESCAPE '\\'${names.length ? ` OR application IN (${names.map(() => '?').join(', ')})` : ''})`;
    const params = [likePattern(search), ...names];
    const rows = await db.execute(`${select} WHERE ${test} ORDER BY updated_at DESC, id DESC LIMIT 10 OFFSET ${offset}`, params);
    const [[count]] = await db.execute(`SELECT count(*) FROM olix WHERE ${test}`, params);
    return { rows, count: Number(count) };
  }

  const cases = [
    ['a', [], 0],
    ['a', [], 10],
    ['a', [], 40],
    ['ta', [], 0],
    ['ta', [], 10],
    ['qz', [], 0],
    ['x', ['Xterm'], 0],
    ['x', ['Xterm'], 10],
    ['9', [], 0],
    ['e', [], 50],
    // Far into the results: newest first, as far as it takes.
    ['e', [], 1995],
  ];

  it.each(cases)('the newest entries, when they fill the page, give the same page: %j, names %j, offset %i', async (search, names, offset) => {
    const expected = await everyEntry(search, names, offset);
    let filled = 0;
    // 60 and more: every entry.
    for (const reach of [1, 5, 12, 30, 60, 1000]) {
      const { query, params } = buildHistoryQuery({ search, offset, applications: names, reach });
      const rows = await db.execute(query, params);
      if (rows.length === 10) {
        filled += 1;
        expect(rows).toEqual(expected.rows);
      } else {
        // A short page is left to the parts.
        expect(expected.rows.slice(0, rows.length)).toEqual(rows);
      }
    }
    if (expected.rows.length === 10) {
      expect(filled).toBeGreaterThan(0);
    } else {
      expect(filled).toBe(0);
    }
  });

  it.each(cases)('the parts give the same page and count: %j, names %j, offset %i', async (search, names, offset) => {
    const expected = await everyEntry(search, names, offset);
    const state = {
      search,
      tag: 0,
      offset,
      h: 0,
      refresh: 0,
      applications: names,
      list: Object.assign([], { offset: 0 }),
      count: -1,
    };
    const turns = new Set();
    const execute = (query, params, options) => {
      turns.add(options.turn);
      return db.execute(query, params);
    };
    const runner = createHistoryQuery({ state, execute, log: () => {} });
    // A first run resets the offset, as a new search does.
    runner.lastQuery = { search, tag: 0 };
    await runner.historyQuery();
    expect(state.list.map((entry) => entry.id)).toEqual(expected.rows.map((row) => Number(row[0])));
    expect(state.list.map((entry) => entry.updated_at)).toEqual(expected.rows.map((row) => toPageEntry(row).updated_at));
    expect(state.count).toBe(expected.count);
    expect(turns.size).toBe(1);
  });
});

describe('page entries', () => {
  it('maps the cells, numbers and the UTC time', () => {
    const entry = toPageEntry(['42', 'H', 'text', '<b>text</b>', 'Editor', 'L', '2', '', '2024-03-05 07:08:09']);
    expect(entry).toEqual({
      id: 42,
      type: 'H',
      text: 'text',
      addition: '<b>text</b>',
      application: 'Editor',
      device: 'L',
      tag: 2,
      updates: 0,
      updated_at: new Date(Date.UTC(2024, 2, 5, 7, 8, 9)),
    });
  });

  it('reads the stored time in the form every engine parses, with or without milliseconds', () => {
    const minuteAgo = new Date(Date.now() - 60000);
    const stored = minuteAgo.toISOString().slice(0, 19).replace('T', ' ');
    expect(parseStoredTime(stored).getTime()).toBe(Math.floor(minuteAgo.getTime() / 1000) * 1000);
    expect(parseStoredTime(`${stored}.042`).getTime()).toBe(Math.floor(minuteAgo.getTime() / 1000) * 1000 + 42);
    expect(Number.isNaN(parseStoredTime('').getTime())).toBe(true);
  });
});

describe('debounce', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('runs once, the wait after the last call, with its arguments', () => {
    const fn = vi.fn();
    const debounced = debounce(fn, 100);
    debounced(1);
    vi.advanceTimersByTime(60);
    debounced(2);
    vi.advanceTimersByTime(99);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fn.mock.calls).toEqual([[2]]);
    debounced(3);
    vi.advanceTimersByTime(100);
    expect(fn.mock.calls).toEqual([[2], [3]]);
  });

  it('runs a pending call at once when flushed, and then not again', () => {
    const fn = vi.fn((n) => n * 10);
    const debounced = debounce(fn, 100);
    expect(debounced.flush()).toBeUndefined();
    debounced(4);
    expect(debounced.flush()).toBe(40);
    vi.advanceTimersByTime(100);
    expect(debounced.flush()).toBeUndefined();
    expect(fn.mock.calls).toEqual([[4]]);
  });
});

describe('history query runner', () => {
  const row = (id) => [String(id), 'T', `text ${id}`, '', 'Editor', 'L', '0', '0', '2024-01-01 00:00:00'];

  // execute whose answers the test gives, in any order.
  function pendingExecute() {
    const calls = [];
    const execute = (query, params, options) => {
      const answer = deferred();
      calls.push({ query, params, options, ...answer });
      return answer.promise;
    };
    return { calls, execute };
  }

  function freshState() {
    return {
      search: '',
      tag: 0,
      offset: undefined,
      h: 3,
      refresh: 0,
      applications: [],
      list: Object.assign([], { offset: 0 }),
      count: 0,
      ref: { scrollTo: vi.fn() },
    };
  }

  it('waits for the schema before the first query', async () => {
    const state = freshState();
    const { calls, execute } = pendingExecute();
    const ready = deferred();
    const runner = createHistoryQuery({ state, execute, ready: ready.promise, log: () => {} });
    const done = runner.historyQuery();
    await flush();
    expect(calls).toHaveLength(0);
    ready.resolve(true);
    await flush();
    expect(calls).toHaveLength(1);
    calls[0].resolve([row(1)]);
    await flush();
    calls[1].resolve([['1']]);
    await done;
    expect(state.list.map((entry) => entry.id)).toEqual([1]);
    expect(state.count).toBe(1);
  });

  it('applies only the newest answers, page and count alike, with the offset each was built for', async () => {
    const state = freshState();
    const { calls, execute } = pendingExecute();
    const runner = createHistoryQuery({ state, execute, log: () => {} });

    const first = runner.historyQuery();
    await flush();
    // The first run resets the view.
    expect(state).toMatchObject({ offset: 0, h: 0 });
    expect(state.ref.scrollTo).toHaveBeenCalledWith({ left: 0, behavior: 'instant' });

    state.offset = 10;
    const second = runner.historyQuery();
    await flush();
    expect(calls.map(({ query }) => / OFFSET (\d+)$/.exec(query)[1])).toEqual(['0', '10']);

    // Scrolling alone keeps the offset and the highlight.
    expect(state.offset).toBe(10);
    expect(state.ref.scrollTo).toHaveBeenCalledTimes(1);

    calls[1].resolve([row(11)]);
    await flush();
    calls[0].resolve([row(1)]);
    await first;
    expect(state.list.map((entry) => entry.id)).toEqual([11]);
    expect(state.list.offset).toBe(10);
    expect(calls).toHaveLength(3);

    // A third query overtakes the second's count.
    state.offset = 20;
    const third = runner.historyQuery();
    await flush();
    calls[2].resolve([['25']]);
    await second;
    expect(state.count).toBe(0);
    calls[3].resolve([row(21)]);
    await flush();
    calls[4].resolve([['30']]);
    await third;
    expect(state.count).toBe(30);
    expect(state.list.offset).toBe(20);
    expect(runner.lastQuery).toMatchObject({ offset: 20, search: '', tag: 0, sequence: 3 });
  });

  it('sends each query in a turn of its own, so that the next one stops it; stopped ones are not told', async () => {
    const state = freshState();
    const warn = vi.fn();
    const { calls, execute } = pendingExecute();
    const runner = createHistoryQuery({ state, execute, log: () => {}, warn });

    const first = runner.historyQuery();
    await flush();
    calls[0].resolve([row(1)]);
    await flush();
    // The first count runs long; the next key's query stops it, and the
    // query after that stops the second page.
    state.search = 'abc';
    const second = runner.historyQuery();
    await flush();
    state.search = 'abd';
    const third = runner.historyQuery();
    await flush();
    calls[1].reject(new Error('stopped: the next turn of its group replaced it'));
    calls[2].reject(new Error('stopped: the next turn of its group replaced it'));
    await Promise.all([first, second]);
    calls[3].resolve([row(2)]);
    await flush();
    calls[4].resolve([['1']]);
    await third;
    const turns = calls.map(({ options }) => options);
    expect(turns.every(({ group }) => group === 'history')).toBe(true);
    expect(turns.map(({ turn }) => turn)).toEqual([1, 1, 2, 3, 3]);
    expect(state.count).toBe(1);
    expect(warn).not.toHaveBeenCalled();
  });

  it('counts a search of one or two letters in parts at once, in the turn of its page', async () => {
    const state = freshState();
    const { calls, execute } = pendingExecute();
    const runner = createHistoryQuery({ state, execute, log: () => {} });
    state.search = 't';
    const done = runner.historyQuery();
    await flush();
    // The ranges are read beside the page; the newest entries fill the page.
    expect(calls.map(({ query }) => query.startsWith('SELECT id, type'))).toEqual([false, true]);
    expect(calls[0].query).toBe(idBoundsQuery);
    calls[0].resolve([['1', '3000']]);
    calls[1].resolve(Array.from({ length: 10 }, (_, i) => row(i + 1)));
    await flush();
    expect(calls.slice(2).map(({ query }) => query.replace(/^SELECT count\(\*\) FROM olix WHERE \(.*? ESCAPE '\\'\)/, ''))).toEqual([
      ' AND id < 1001',
      ' AND id >= 1001 AND id < 2001',
      ' AND id >= 2001',
    ]);
    calls[2].resolve([['5']]);
    calls[3].resolve([['6']]);
    calls[4].resolve([['7']]);
    await done;
    expect(state.count).toBe(18);
    expect(new Set(calls.map(({ options }) => options.turn))).toEqual(new Set([1]));
  });

  it('a new search or filter resets the view; a failed query leaves the page and count', async () => {
    const state = freshState();
    const warn = vi.fn();
    const answers = [[row(1)], [['7']]];
    const execute = vi.fn(async () => {
      if (answers.length === 0) {
        throw 'SQLite failure: `database is locked`';
      }
      return answers.shift();
    });
    const runner = createHistoryQuery({ state, execute, log: () => {}, warn });
    await runner.historyQuery();
    expect(state.count).toBe(7);

    state.offset = 30;
    state.h = 4;
    state.search = "o'b";
    await runner.historyQuery();
    expect(state).toMatchObject({ offset: 0, h: 0, count: 7 });
    expect(state.list.map((entry) => entry.id)).toEqual([1]);
    expect(execute).toHaveBeenLastCalledWith(
      expect.stringMatching(/ OFFSET 0\b/),
      expect.arrayContaining(["%o'b%"]),
      { group: 'history', turn: expect.any(Number) },
    );
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).not.toContain("o'b");

    state.offset = 10;
    state.tag = 4;
    answers.push([row(2)], [['1']]);
    await runner.historyQuery();
    expect(state.offset).toBe(0);
    expect(state.list.offset).toBe(0);
  });

  it('logs the query text, which carries no search text', async () => {
    const state = { ...freshState(), search: 'secret words', applications: ['secret app'] };
    const log = vi.fn();
    await createHistoryQuery({ state, execute: async () => [], log }).historyQuery();
    expect(log).toHaveBeenCalledTimes(1);
    expect(log.mock.calls[0].join(' ')).not.toMatch(/secret/);
  });
});
