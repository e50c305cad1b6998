// A history file that cannot take copies, met by the built page in the
// headless shell: the user is told in the strip, the tray and the log, the
// file is left byte for byte, a read-only history is still shown, a full
// disk lets copies in again once it has room, and copies made while another
// program holds the file's write lock are stored once it lets go.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdir, open, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { HELD_CHARACTERS } from '../../ui/strip/heldCopies.js';
import { insertStatement, schemaStatements, schemaVersion } from '../../ui/strip/history.js';
import { problemTexts } from '../../ui/strip/historyFile.js';
import { startPage } from './olix.js';
import { noisePng } from './pictures.js';
import { waitFor as poll } from './wait.js';

const dataDir = (olix) => join(olix.home, 'data', 'app.olix.desktop');
const logFile = (olix) => join(olix.home, 'state', 'app.olix.desktop', 'logs', 'Olix.log');

// Runs [statement, params] pairs on a file with SQLite itself, as another program would.
function writeWithSqlite(file, statements) {
  const script = [
    'import json, sqlite3, sys',
    'db = sqlite3.connect(sys.argv[1], isolation_level=None)',
    'for statement, params in json.loads(sys.argv[2]):',
    '    db.execute(statement, params)',
    'db.close()',
  ].join('\n');
  const pairs = statements.map((statement) => (Array.isArray(statement) ? statement : [statement, []]));
  execFileSync('/usr/bin/python3', ['-c', script, file, JSON.stringify(pairs)]);
}

// A history file that a newer Olix wrote, in the journal mode given.
const writeNewerHistory = (mode) => (file) =>
  writeWithSqlite(file, [
    `PRAGMA journal_mode=${mode}`,
    'CREATE TABLE olix (id INTEGER PRIMARY KEY, text TEXT NOT NULL, kind TEXT NOT NULL)',
    "INSERT INTO olix (text, kind) VALUES ('from the newer version', 'T')",
    'PRAGMA user_version = 7',
  ]);

// Another program's database, in the rollback journal SQLite starts with.
const writeOtherProgramsFile = (file) =>
  writeWithSqlite(file, [
    'CREATE TABLE accounts (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, balance INTEGER NOT NULL)',
    "INSERT INTO accounts (owner, balance) VALUES ('ann', 10), ('bob', 20)",
  ]);

const waitFor = (check, what, timeout = 15000) => poll(check, { timeout, failure: () => `never: ${what}` });

// The strip's line, the tray's tooltip and the log all say `text`; the
// strip shows no entry, or `entries` when the history is still read.
async function toldEverywhere(olix, page, text, entries = 0) {
  await page.waitForFunction((wanted) => document.querySelector('[data-problem]')?.textContent.trim() === wanted, text, {
    timeout: 15000,
  });
  if (entries > 0) {
    await page.waitForFunction((count) => document.querySelectorAll('[data-entry]').length === count, entries, { timeout: 15000 });
  }
  assert.equal(await page.locator('[data-entry]').count(), entries);
  await olix.waitForCalls((calls) => calls.some(({ call, args }) => call === 'tray.set_tooltip' && args.tooltip === text));
  await waitFor(async () => (await readFile(logFile(olix), 'utf8')).includes(`[webview][WARN] ${text}\n`), 'the log line');
}

// Copies `text` and waits until the page has tried to store it.
async function copyAndWaitForTheAttempt(olix, page, text) {
  const attempt = page.waitForEvent('console', (message) => /a capture could not be stored/.test(message.text()));
  await olix.testControl('clipboard', { text });
  await attempt;
}


// Another program holds the file's write lock until release() is called.
async function holdWriteLock(file) {
  const release = `${file}.release`;
  const holder = spawn('/usr/bin/python3', [
    '-c',
    [
      'import os, sqlite3, sys, time',
      'db = sqlite3.connect(sys.argv[1], isolation_level=None)',
      "db.execute('BEGIN IMMEDIATE')",
      "print('held', flush=True)",
      'while not os.path.exists(sys.argv[2]): time.sleep(0.05)',
    ].join('\n'),
    file,
    release,
  ]);
  const ended = new Promise((resolve) => holder.once('exit', resolve));
  await new Promise((resolve) => holder.stdout.once('data', resolve));
  return async () => {
    await writeFile(release, '');
    return ended;
  };
}

// `told`: what the strip says after "Copies are not saved: " and the full path of the file.
describe('a history file that cannot take copies', () => {
  for (const [kind, make, told] of [
    [
      'not a database',
      (file) => writeFile(file, 'notes of my own, not a history\n'.repeat(64)),
      /^ cannot be used \(file is not a database\)\. Olix leaves the file as it is/,
    ],
    ['written by a newer version', writeNewerHistory('WAL'), /^ was written by a newer version of Olix\./],
    [
      'written by a newer version in a rollback journal',
      writeNewerHistory('DELETE'),
      /^ was written by a newer version of Olix\./,
    ],
    [
      "of another program's",
      writeOtherProgramsFile,
      /^ holds tables of another program\. Olix leaves the file as it is; move it elsewhere and Olix starts a new history \(README, "Data"\)\.$/,
    ],
    [
      'that another program has marked, with no tables',
      (file) => writeWithSqlite(file, ['PRAGMA application_id = 1234']),
      /^ is marked as another program's file\. Olix leaves the file as it is; move it elsewhere and Olix starts a new history \(README, "Data"\)\.$/,
    ],
  ]) {
    it(`a file ${kind} is told in the strip, the tray and the log, and left byte for byte`, async () => {
      let before;
      const { olix, page, close } = await startPage({
        ready: () => typeof window.__olixTest?.screen()?.problem === 'string',
        // Before the program starts, so that its start is seen too.
        prepareData: async (dir) => {
          await mkdir(dir, { recursive: true });
          const file = join(dir, 'olix.db');
          await make(file);
          before = await readFile(file);
        },
        what: 'the page never told the problem',
      });
      try {
        const file = join(dataDir(olix), 'olix.db');
        const text = await page.evaluate(() => window.__olixTest.screen().problem);
        const where = `Copies are not saved: ${file}`;
        assert.ok(text.startsWith(where), text);
        assert.match(text.slice(where.length), told);
        await toldEverywhere(olix, page, text);
        assert.deepEqual(await readFile(file), before);

        await copyAndWaitForTheAttempt(olix, page, 'a copy while the file cannot be used');
        assert.deepEqual(await readFile(file), before);
        // A statement of anyone's through the program reads it as it is, or is refused.
        await page.evaluate(() => window.__olixTest.invoke('execute', { query: 'PRAGMA user_version' }).catch(() => null));
        assert.deepEqual(await readFile(file), before);
      } finally {
        await close();
      }
    });
  }

  it('a history of an older version with a table of the user beside it is shown and takes copies; the log names the table', async () => {
    const { olix, page, close } = await startPage({
      ready: () => window.__olixTest?.screen()?.list.length === 2,
      prepareData: async (dir) => {
        await mkdir(dir, { recursive: true });
        // As older versions left it: a user_version and no application_id.
        writeWithSqlite(join(dir, 'olix.db'), [
          ...schemaStatements,
          'PRAGMA user_version = 1',
          [insertStatement, ['T', 'first of the kept ones', '', 'Editor', 'L']],
          [insertStatement, ['T', 'second of the kept ones', '', 'Editor', 'L']],
          'CREATE TABLE notes (a)',
        ]);
      },
      what: 'the history was not shown',
    });
    try {
      assert.equal(await page.evaluate(() => window.__olixTest.screen().problem), null);
      await olix.testControl('clipboard', { text: 'a copy beside the notes' });
      await page.waitForFunction(() => window.__olixTest.screen().list[0]?.text === 'a copy beside the notes', null, { timeout: 15000 });
      assert.equal(await page.locator('[data-problem]').count(), 0);
      const line = "[webview][WARN] olix.db holds tables that are not Olix's: notes. Olix leaves them as they are.\n";
      await waitFor(async () => (await readFile(logFile(olix), 'utf8')).includes(line), 'the log line');
    } finally {
      await close();
    }
  });

  it('a read-only history is shown, and the user is told that new copies are not saved', async (t) => {
    let file;
    let frozen = false;
    let before;
    const { olix, page, close } = await startPage({
      ready: () => typeof window.__olixTest?.screen()?.problem === 'string',
      prepareData: async (dir) => {
        await mkdir(dir, { recursive: true });
        file = join(dir, 'olix.db');
        writeWithSqlite(file, [
          ...schemaStatements,
          `PRAGMA user_version = ${schemaVersion}`,
          [insertStatement, ['T', 'first of the kept ones', '', 'Editor', 'L']],
          [insertStatement, ['T', 'second of the kept ones', '', 'Editor', 'L']],
        ]);
        try {
          // Even root cannot write an immutable file.
          execFileSync('chattr', ['+i', file], { stdio: 'ignore' });
          frozen = true;
        } catch {
          // The file system cannot make it so.
        }
        before = await readFile(file);
      },
      what: 'the page never told the problem',
    });
    try {
      if (!frozen) {
        t.skip('chattr +i is not possible on this file system');
        return;
      }
      const text =
        `New copies are not saved: ${file} is read-only. Olix shows the history it holds and leaves the file as it is; ` +
        'make it writable and copies are saved again (README, "Data").';
      await toldEverywhere(olix, page, text, 2);
      const shown = await page.evaluate(() => window.__olixTest.screen().list.map(({ text }) => text));
      assert.deepEqual(shown, ['second of the kept ones', 'first of the kept ones']);
      // The cards stand in their places from the left, as without the reason,
      // which stands after them and stays in view at the strip's right edge.
      const places = await page.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const strip = box('[data-strip]');
        const cards = [...document.querySelectorAll('[data-entry]')].map((card) => card.getBoundingClientRect());
        const told = box('[data-problem]');
        return {
          cards: cards.map((card) => Math.round(card.left - strip.left)),
          toldInView: told.left > cards[0].right && told.right <= strip.right,
        };
      });
      assert.deepEqual(places, { cards: [24, 276], toldInView: true });

      await copyAndWaitForTheAttempt(olix, page, 'a copy while the file is read-only');
      assert.equal(await page.evaluate(() => window.__olixTest.screen().problem), text);
      assert.equal(await page.locator('[data-entry]').count(), 2);
      assert.deepEqual(await readFile(file), before);
    } finally {
      if (frozen) {
        execFileSync('chattr', ['-i', file]);
      }
      await close();
    }
  });

  it('a full disk is told by the copy that does not fit, and copies are stored again once there is room', async (t) => {
    let mounted;
    const { olix, page, close } = await startPage({
      ready: () => window.__olixTest?.settings() && Array.isArray(window.__olixTest.screen().list),
      prepare: async (started) => {
        await mkdir(dataDir(started), { recursive: true });
        try {
          execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', dataDir(started)], { stdio: 'ignore' });
          mounted = dataDir(started);
        } catch {
          // Not allowed to mount here: nothing to fill.
        }
      },
      what: 'start-up did not reach the desktop screen',
    });
    const filler = join(dataDir(olix), 'filler');
    try {
      if (!mounted) {
        t.skip('mounting a small file system needs root');
        return;
      }
      const stored = (text) =>
        page.evaluate(
          async (wanted) =>
            (await window.__olixTest.invoke('execute', { query: 'SELECT count(*) FROM olix WHERE text = ?', params: [wanted] }))[0][0] === '1',
          text,
        );
      await olix.testControl('clipboard', { text: 'stored while there is room' });
      await waitFor(() => stored('stored while there is room'), 'the first copy stored');

      // The disk fills up to a little room, less than the next copy needs.
      const fill = await open(filler, 'w');
      try {
        const chunk = Buffer.alloc(4096);
        for (;;) {
          await fill.write(chunk);
        }
      } catch (error) {
        assert.equal(error.code, 'ENOSPC');
      } finally {
        await fill.close();
      }
      const { size } = await stat(filler);
      await writeFile(filler, Buffer.alloc(size - 128 * 1024));

      await copyAndWaitForTheAttempt(olix, page, 'a long copy '.repeat(40000));
      await toldEverywhere(olix, page, 'Copies are not saved: the disk is full. Olix saves them again once there is room.');

      await rm(filler);
      await olix.testControl('clipboard', { text: 'stored once there is room again' });
      await waitFor(() => stored('stored once there is room again'), 'the copy after the room returned');
      await page.waitForFunction(() => window.__olixTest.screen().problem === null && !document.querySelector('[data-problem]'));
      await olix.waitForCalls((calls) => calls.some(({ call, args }) => call === 'tray.set_tooltip' && args.tooltip === null));
      await waitFor(async () => (await readFile(logFile(olix), 'utf8')).includes('[webview][INFO] Copies are saved again.\n'), 'the log line');
      await page.waitForFunction(() => window.__olixTest.screen().list.some(({ text }) => text === 'stored once there is room again'));
    } finally {
      if (mounted) {
        // Lazily: the program may still hold the file open.
        execFileSync('umount', ['-l', mounted]);
      }
      await close();
    }
  });

  it('copies made while another program holds the write lock are stored in order once it lets go', async () => {
    const { olix, page, close } = await startPage({
      ready: () => window.__olixTest?.settings() && Array.isArray(window.__olixTest.screen().list),
      what: 'start-up did not reach the desktop screen',
    });
    try {
      const texts = () =>
        page.evaluate(async () =>
          (await window.__olixTest.invoke('execute', { query: 'SELECT text FROM olix ORDER BY id' })).map(([text]) => text),
        );
      await olix.testControl('clipboard', { text: 'before the lock' });
      await waitFor(async () => (await texts()).length === 1, 'the copy before the lock');

      // Longer than the busy wait of 5 s.
      const holder = spawn('/usr/bin/python3', [
        '-c',
        [
          'import sqlite3, sys, time',
          'db = sqlite3.connect(sys.argv[1], isolation_level=None)',
          "db.execute('BEGIN IMMEDIATE')",
          "print('held', flush=True)",
          'time.sleep(7)',
          "db.execute('COMMIT')",
        ].join('\n'),
        join(dataDir(olix), 'olix.db'),
      ]);
      const released = new Promise((resolve) => holder.once('exit', resolve));
      await new Promise((resolve) => holder.stdout.once('data', resolve));
      const copied = ['first while locked', 'second while locked', 'third while locked'];
      for (const text of copied) {
        await olix.testControl('clipboard', { text });
      }
      const file = join(dataDir(olix), 'olix.db');
      await toldEverywhere(olix, page, problemTexts.held(0).replace('olix.db', file), 1);
      assert.equal(await released, 0);

      await waitFor(async () => (await texts()).length === 4, 'every copy stored');
      assert.deepEqual(await texts(), ['before the lock', ...copied]);
      await page.waitForFunction(() => window.__olixTest.screen().problem === null && !document.querySelector('[data-problem]'));
      await olix.waitForCalls((calls) => calls.some(({ call, args }) => call === 'tray.set_tooltip' && args.tooltip === null));
      await waitFor(async () => (await readFile(logFile(olix), 'utf8')).includes('[webview][INFO] Copies are saved again.\n'), 'the log line');
    } finally {
      await close();
    }
  });

  it('pictures copied behind the write lock outlast the snapshots the shell keeps; those past the bound are told as lost, in one line', async () => {
    const { olix, page, close } = await startPage({
      ready: () => window.__olixTest?.settings() && Array.isArray(window.__olixTest.screen().list),
      what: 'start-up did not reach the desktop screen',
    });
    const lines = [];
    page.on('console', (message) => lines.push(message.text()));
    try {
      const sql = (query) => page.evaluate((q) => window.__olixTest.invoke('execute', { query: q }), query);
      await olix.testControl('clipboard', { text: 'before the lock' });
      await waitFor(async () => (await sql('SELECT id FROM olix')).length === 1, 'the copy before the lock');
      const file = join(dataDir(olix), 'olix.db');
      const release = await holdWriteLock(file);

      // 14 pictures of 5 MB: more than the shell's 64 MiB of snapshots, and
      // their base64 more than may wait.
      const pictures = Array.from({ length: 14 }, () => noisePng(1250, 1400));
      const fit = Math.floor(HELD_CHARACTERS / (pictures[0].length + 16));
      assert.equal(fit, 9);
      for (const image of pictures) {
        await olix.testControl('clipboard', { image });
      }
      // The first is on its way to the file, and the newest that fit wait with it.
      const kept = [pictures[0], ...pictures.slice(pictures.length - (fit - 1))];
      await toldEverywhere(olix, page, problemTexts.held(pictures.length - fit).replace('olix.db', file), 1);
      assert.equal(await release(), 0);

      const picture = "SELECT length(addition), substr(addition, 200, 64), substr(addition, -64) FROM olix WHERE type = 'I' ORDER BY id";
      await waitFor(async () => (await sql(picture)).length === kept.length, 'the pictures stored', 60000);
      const ends = (image) => [String(image.length), image.slice(199, 263), image.slice(-64)];
      assert.deepEqual(await sql(picture), kept.map(ends));
      await waitFor(async () => lines.some((line) => /let go/.test(line)), 'the line of the loss');
      assert.deepEqual(
        lines.filter((line) => /let go/.test(line)),
        [`olix: ${pictures.length - fit} copies that waited for olix.db were let go, ${pictures.length - fit} in all`],
      );
      const log = await readFile(logFile(olix), 'utf8');
      assert.doesNotMatch(log, /cannot be used|no longer kept/);
    } finally {
      await close();
    }
  });
});
