// The search index and the kept counts answer exactly what the plain
// statements over every entry answer: the same page rows in the same order
// and the same count, for every filter, over a history with the cases where
// LIKE and an index could part (case, letters outside ASCII, quotes, "%",
// "_", backslashes, a NUL), on a new file, an older one being filled in,
// and after updates, deletes and an erase.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  eraseStatements,
  fillSearchIndex,
  insertStatement,
  schemaStatements,
  searchFillStatement,
  tagStatement,
} from '../../../ui/strip/history.js';
import { initDatabase } from '../../../ui/strip/historyFile.js';
import { buildHistoryQuery, likePattern } from '../../../ui/strip/historyQuery.js';
import { readPage } from '../support/historyPage.js';
import { sqliteDatabase } from '../support/sqlite.js';

const columns = 'id, type, text, addition, application, device, tag, updates, updated_at';
const plainFilters = {
  1: ['tag = ?', '1'],
  2: ['tag = ?', '2'],
  3: ['tag = ?', '3'],
  4: ['updates > 0'],
  5: ["type == 'I'"],
  6: ["type == 'F'"],
  7: ["type == 'L'"],
  8: ["type == 'C'"],
};

// The page and count as a scan of every entry finds them.
function plainQuery({ search, tag, offset, applications }) {
  const terms = [];
  const params = [];
  if (search !== '') {
    const names = applications.filter((name) => name.toLowerCase().includes(search.toLowerCase()));
    terms.push(`(text LIKE ? ESCAPE '\\'${names.map(() => ' OR application = ?').join('')})`);
    params.push(likePattern(search), ...names);
  }
  const [filter, param] = plainFilters[tag] ?? [];
  if (filter) {
    terms.push(filter);
    params.push(...(param ? [param] : []));
  }
  const where = terms.length > 0 ? `WHERE ${terms.join(' AND ')}` : '';
  const order = tag === 4 ? 'updates DESC, updated_at DESC, id DESC' : 'updated_at DESC, id DESC';
  return {
    query: `SELECT ${columns} FROM olix ${where} ORDER BY ${order} LIMIT 10 OFFSET ${offset}`,
    countQuery: `SELECT count(*) FROM olix ${where}`,
    params,
  };
}

const pieces = [
  'abc',
  'ABC',
  'aBc',
  'xAbCx',
  'äbc',
  'Äbc',
  'ÄBC',
  "it's",
  "'''",
  '"q"',
  '50%',
  '5_0',
  '%_%',
  'a\\b',
  '\\\\',
  '日本語',
  '日本',
  '\u212Aelvin',
  'kelvin',
  'ſtar',
  'star',
  'İi',
  'snake_case',
  'snakeXcase',
  'x\u0000abc',
  '',
  ' ',
  '  ab  ',
  '🙂abc🙂',
  'line\nbreak',
];
const applications = ['Editor', "O'Brien's Notes", 'TERMINAL', 'Äpfel', ''];
const types = ['T', 'R', 'H', 'I', 'F', 'L', 'C'];

const searches = [
  '',
  'a',
  'ab',
  'abc',
  'ABC',
  'bCx',
  'äbc',
  'Äbc',
  'äb',
  "t's",
  "'''",
  '"q"',
  'q"',
  '50%',
  '%',
  '_',
  '%_%',
  '5_0',
  'a_b',
  'a\\b',
  '\\',
  '日本語',
  '本語',
  'elv',
  'kel',
  'KELVIN',
  'ſta',
  'sta',
  'İi',
  'e_c',
  'snake_case',
  'abc🙂',
  '  a',
  'e\nb',
  'ter',
  "o'b",
  'zzz',
];
const tags = [0, 1, 4, 5, 12];

describe('the search index and the kept counts on a real database', () => {
  let db;
  let time = 0;
  // A time now and then equal to the one before, as in files with whole seconds.
  const nextTime = () => {
    time += time % 5 === 0 ? 0 : 1;
    time += 1;
    return `2024-01-01 00:${String(Math.floor(time / 60) % 60).padStart(2, '0')}:${String(time % 60).padStart(2, '0')}`;
  };

  async function addEntries(count, from) {
    for (let i = from; i < from + count; i += 1) {
      const text = `${pieces[i % pieces.length]}${i % 3 === 0 ? ` ${pieces[(i * 7) % pieces.length]}` : ''}${i % 2 ? ` ${i}` : ''}`;
      await db.execute(
        'INSERT INTO olix (type, text, addition, application, device, tag, updates, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
        [types[i % types.length], text, '', applications[i % applications.length], 'L', String(i % 5), String(i % 4 === 0 ? 2 : 0), nextTime()],
      );
    }
  }

  async function expectPlainAnswers() {
    const mismatches = [];
    for (const search of searches) {
      for (const tag of tags) {
        for (const [offset, names] of [
          [0, applications],
          [10, []],
        ]) {
          const options = { search, tag, offset, applications: names };
          const built = buildHistoryQuery(options);
          const plain = plainQuery(options);
          const { rows: page } = await readPage(db, built);
          const [[count]] = await db.execute(built.countQuery, built.countParams ?? built.params);
          const plainPage = await db.execute(plain.query, plain.params);
          const [[plainCount]] = await db.execute(plain.countQuery, plain.params);
          if (JSON.stringify([page, count]) !== JSON.stringify([plainPage, plainCount])) {
            mismatches.push({ ...options, count, plainCount });
          }
        }
      }
    }
    expect(mismatches).toEqual([]);
  }

  beforeAll(async () => {
    db = await sqliteDatabase();
    // A file of an older Olix: the table, its indexes, the repeat trigger, entries.
    for (const statement of schemaStatements.slice(0, 6)) {
      await db.execute(statement);
    }
    await addEntries(240, 0);
    await db.execute(schemaStatements.at(-1));
  });
  afterAll(async () => {
    await db.remove();
  });

  it('answers as the scan does on an older file before its entries are in the index', async () => {
    expect(await initDatabase(db.execute)).toBe(true);
    expect(await db.execute('SELECT count(*) FROM olix_search')).toEqual([['0']]);
    await expectPlainAnswers();
  });

  it('answers as the scan does while the index is filled in, and once it is complete', async () => {
    // Half of the older entries in the index, then new captures on top.
    await db.execute('UPDATE olix_search_from SET id = 121');
    for (const text of ['ABC new', 'new äbc', 'abc', 'it\'s new']) {
      await db.execute(insertStatement, ['T', text, '', 'TERMINAL', 'L']);
    }
    await expectPlainAnswers();
    expect(await fillSearchIndex(db.execute)).toBe(true);
    expect(await db.execute('SELECT id FROM olix_search_from')).toEqual([['0']]);
    // A step with nothing left changes nothing.
    await db.execute(searchFillStatement);
    await expectPlainAnswers();
  });

  it('answers as the scan does after repeats, bookmarks, deletes and a changed text', async () => {
    for (const text of ['abc', 'kelvin', 'new äbc', '']) {
      await db.execute(insertStatement, ['T', text, '', 'Editor', 'L']);
    }
    for (const [id, tag] of [
      [3, 1],
      [4, 0],
      [130, 2],
      [200, 3],
    ]) {
      await db.execute(tagStatement(id, tag));
    }
    await db.execute('DELETE FROM olix WHERE id % 9 = 0');
    // Only another program would change a text; the index follows it too.
    await db.execute("UPDATE olix SET text = 'was abc, now zzz' WHERE id IN (1, 2, 150)");
    await db.execute("UPDATE olix SET type = 'C', updates = 0 WHERE id IN (5, 160)");
    await expectPlainAnswers();
  });

  it('puts the counts and the index right where an erase stopped half-way, and starts empty after one', async () => {
    // The index lets go of entries only above the newest one.
    await expect(db.execute('UPDATE olix_search_from SET id = 50')).rejects.toMatch(/after the newest entry/);
    // Without the delete triggers deletes go uncounted, as when an erase stops before its end.
    for (const statement of eraseStatements.slice(0, 2)) {
      await db.execute(statement);
    }
    await db.execute('DELETE FROM olix WHERE id % 4 = 1');
    expect(await initDatabase(db.execute)).toBe(true);
    await expectPlainAnswers();
    expect(await fillSearchIndex(db.execute)).toBe(true);
    await expectPlainAnswers();

    for (const statement of eraseStatements) {
      await db.execute(statement);
    }
    expect(await db.execute('SELECT count(*) FROM olix_search')).toEqual([['0']]);
    await expectPlainAnswers();
    await addEntries(60, 1000);
    await expectPlainAnswers();
  });
});
