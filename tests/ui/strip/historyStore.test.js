import { readFile, writeFile } from 'node:fs/promises';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  applicationId,
  createTableStatement,
  insertStatement,
  schemaStatements,
} from '../../../ui/strip/history.js';
import { initDatabase, inspectionStatements, problemOf, problemTexts } from '../../../ui/strip/historyFile.js';
import { createHistoryStore } from '../../../ui/strip/historyStore.js';
import { sqliteDatabase } from '../support/sqlite.js';

const entry = (text) => ['T', text, '', 'Editor', 'L'];

describe('the history store over a real SQLite file', () => {
  let db;
  beforeEach(async () => {
    db = await sqliteDatabase();
  });
  afterEach(async () => {
    await db.remove();
  });

  function open(execute = db.execute) {
    const onProblem = vi.fn();
    const startCapture = vi.fn();
    const store = createHistoryStore({ execute, startCapture, onProblem, warn: () => {} });
    return { store, onProblem, startCapture };
  }

  it.each([
    ['is no database', () => writeFile(db.file, 'words, not a database. '.repeat(50)), problemTexts.unusable('file is not a database')],
    [
      'was written by a newer version',
      async () => {
        await db.execute(createTableStatement);
        await db.execute('PRAGMA user_version = 2');
      },
      problemTexts.newer,
    ],
    ['holds another table olix', () => db.execute('CREATE TABLE olix (id INTEGER PRIMARY KEY, body TEXT)'), problemTexts.table],
    [
      "is another program's",
      () => db.execute('CREATE TABLE accounts (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, balance INTEGER NOT NULL)'),
      problemTexts.foreign,
    ],
    [
      "holds another program's table beside a history table without Olix's mark",
      async () => {
        await initDatabase(db.execute);
        await db.execute('PRAGMA user_version = 0');
        await db.execute('PRAGMA application_id = 0');
        await db.execute('CREATE VIEW owners AS SELECT 1');
      },
      problemTexts.foreign,
    ],
    ['is marked by another program and holds no table', () => db.execute('PRAGMA application_id = 1234'), problemTexts.marked],
    [
      'is marked by another program and holds its tables',
      async () => {
        await db.execute('PRAGMA application_id = 1234');
        await db.execute('CREATE TABLE accounts (id INTEGER PRIMARY KEY)');
      },
      problemTexts.foreign,
    ],
    [
      'is marked by another program and holds a history table',
      async () => {
        await db.execute(createTableStatement);
        await db.execute('PRAGMA user_version = 1');
        await db.execute('PRAGMA application_id = -5');
      },
      problemTexts.marked,
    ],
    [
      'has a column that each insert must fill',
      () => db.execute(createTableStatement.replace('tag INTEGER', 'source TEXT NOT NULL,\n  tag INTEGER')),
      problemTexts.table,
    ],
  ])('a file that %s is told once and never written, by the schema or by copies', async (_name, make, text) => {
    await make();
    const before = await readFile(db.file);
    const execute = vi.fn(db.execute);
    const { store, onProblem, startCapture } = open(execute);

    expect(await store.ready).toBe(false);
    await expect(store.execute(insertStatement, entry('a copy'))).rejects.toThrow(text);
    await expect(store.execute('DELETE FROM olix')).rejects.toThrow(text);
    expect(onProblem.mock.calls).toEqual([[text]]);
    expect(startCapture).not.toHaveBeenCalled();
    // Only what reads the file went to it.
    expect(execute.mock.calls.flatMap(([query]) => [query].flat()).every((statement) => inspectionStatements.includes(statement))).toBe(
      true,
    );
    expect(await readFile(db.file)).toEqual(before);
  });

  it.each([
    [
      'an older version wrote',
      async () => {
        for (const statement of schemaStatements) {
          await db.execute(statement);
        }
        await db.execute('PRAGMA user_version = 1');
      },
    ],
    ['this version marked', () => initDatabase(db.execute)],
  ])('a history %s with tables of the user beside it is shown, takes copies, and names them in the log only', async (_name, make) => {
    await make();
    await db.execute(insertStatement, entry('kept'));
    await db.execute('CREATE TABLE notes (a)');
    await db.execute("INSERT INTO notes (a) VALUES ('mine')");
    await db.execute('CREATE VIEW summary AS SELECT count(*) FROM notes');
    const logWarning = vi.fn();
    const onProblem = vi.fn();
    const store = createHistoryStore({ execute: db.execute, onProblem, logWarning, warn: () => {} });

    expect(await store.ready).toBe(true);
    await store.execute(insertStatement, entry('a copy'));
    expect(await store.execute('SELECT text FROM olix ORDER BY id')).toEqual([['kept'], ['a copy']]);
    expect(onProblem).not.toHaveBeenCalled();
    expect(logWarning.mock.calls).toEqual([["olix.db holds tables that are not Olix's: notes, summary. Olix leaves them as they are."]]);
    expect(await db.execute('SELECT a FROM notes')).toEqual([['mine']]);
    expect(await db.execute('PRAGMA application_id')).toEqual([[String(applicationId)]]);
  });

  it('a history that cannot be written is shown, told once, and copies are not stored', async () => {
    await initDatabase(db.execute);
    await db.execute(insertStatement, entry('kept'));
    const before = await readFile(db.file);
    const readOnly = await sqliteDatabase({ readOnlyOf: db });
    try {
      const { store, onProblem, startCapture } = open(readOnly.execute);
      expect(await store.ready).toBe(true);
      expect(onProblem.mock.calls).toEqual([[problemTexts.readOnly]]);
      expect(await store.execute('SELECT text FROM olix')).toEqual([['kept']]);
      await expect(store.execute(insertStatement, entry('a copy'))).rejects.toMatch(/readonly database/);
      expect(onProblem.mock.calls).toEqual([[problemTexts.readOnly]]);
      expect(startCapture).toHaveBeenCalledTimes(1);
      expect(await readFile(db.file)).toEqual(before);
    } finally {
      await readOnly.remove();
    }
  });

  it('the next copy after the file was put right is stored and clears the problem', async () => {
    await db.execute('CREATE TABLE olix (id INTEGER PRIMARY KEY, body TEXT)');
    const { store, onProblem } = open();
    expect(await store.ready).toBe(false);
    await db.execute('DROP TABLE olix');

    await store.execute(insertStatement, entry('after the fix'));
    expect(onProblem.mock.calls).toEqual([[problemTexts.table], [null]]);
    expect(await store.execute('SELECT text FROM olix')).toEqual([['after the fix']]);
  });

  it('a copy that meets another writer is told as waiting, the history is still read, and the word goes once none waits', async () => {
    let locked = false;
    const { store, onProblem } = open((query, params) =>
      locked && query === insertStatement ? Promise.reject('SQLite failure: `database is locked`') : db.execute(query, params),
    );
    expect(await store.ready).toBe(true);
    await store.execute(insertStatement, entry('before'));
    locked = true;
    await expect(store.execute(insertStatement, entry('waits'))).rejects.toMatch(/database is locked/);
    store.held(0);
    store.held(2);
    expect(await store.execute('SELECT text FROM olix')).toEqual([['before']]);
    expect(onProblem.mock.calls).toEqual([[problemTexts.held(0)], [problemTexts.held(2)]]);
    expect(problemTexts.held(2)).toMatch(/ 2 copies were lost/);

    locked = false;
    store.held(null);
    expect(onProblem.mock.calls.at(-1)).toEqual([null]);
  });

  it('a copy that does not fit on the disk is told, and the next one that fits clears it', async () => {
    const { store, onProblem } = open();
    expect(await store.ready).toBe(true);
    await store.execute(insertStatement, entry('before'));
    const [[pages]] = await db.execute('PRAGMA page_count');
    await db.execute(`PRAGMA max_page_count = ${Number(pages) + 1}`);

    await expect(store.execute(insertStatement, entry('x'.repeat(100000)))).rejects.toMatch(/database or disk is full/);
    expect(onProblem.mock.calls).toEqual([[problemTexts.full]]);
    // Nothing else reaches the file until a copy fits again.
    await expect(store.execute('SELECT text FROM olix')).rejects.toThrow(problemTexts.full);

    await db.execute('PRAGMA max_page_count = 1073741823');
    await store.execute(insertStatement, entry('fits again'));
    expect(onProblem.mock.calls).toEqual([[problemTexts.full], [null]]);
    expect(await store.execute('SELECT text FROM olix ORDER BY id')).toEqual([['before'], ['fits again']]);
  });
});

describe('what a full disk is told as', () => {
  it.each([
    ['by the engine', 'SQLite failure: `database or disk is full`'],
    ['by the system, where olix.db cannot even be made', 'No space left on device (os error 28)'],
  ])('a full disk told %s reads as a full disk', (_name, error) => {
    expect(problemOf(new Error(error))).toBe(problemTexts.full);
  });
});
