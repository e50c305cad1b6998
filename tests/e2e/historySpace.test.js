// The history file gives back the space of what is deleted, met by the built
// page in the headless shell: a new history as its entries go, and an older
// one with much of it free compacted once after the start, never while
// another program holds its write lock.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdir, readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { applicationId, schemaStatements, schemaVersion } from '../../ui/strip/history.js';
import { startPage } from './olix.js';
import { noisePng } from './pictures.js';
import { waitFor as poll } from './wait.js';

const dataDir = (olix) => join(olix.home, 'data', 'app.olix.desktop');
const historyOf = (olix) => join(dataDir(olix), 'olix.db');
const logFile = (olix) => join(olix.home, 'state', 'app.olix.desktop', 'logs', 'Olix.log');
const logOf = (olix) => readFile(logFile(olix), 'utf8').catch(() => '');

const waitFor = (check, what, timeout = 20000) => poll(check, { timeout, failure: () => `never: ${what}` });

// Runs the statements on the file as another program would; answers the rows of the last one.
function sqlite(file, statements) {
  const script = [
    'import json, sqlite3, sys',
    'db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)',
    'rows = []',
    'for statement in json.loads(sys.argv[2]):',
    '    rows = db.execute(statement).fetchall()',
    'db.close()',
    'print(json.dumps(rows))',
  ].join('\n');
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file, JSON.stringify(statements)], { encoding: 'utf8' }));
}

const spaceOf = (file) => {
  const [[pages, free, mode]] = sqlite(file, ['SELECT page_count, freelist_count, auto_vacuum FROM pragma_page_count, pragma_freelist_count, pragma_auto_vacuum']);
  return { pages, free, mode };
};


// A history as versions before this one left it (no auto-vacuum), three
// quarters of it free: two large entries deleted, a large one and a small one kept.
async function writeOlderHistory(dir) {
  await mkdir(dir, { recursive: true });
  const large = (text) => `INSERT INTO olix (type, text, addition, application, device) VALUES ('T', '${text}', hex(randomblob(2000000)), 'Editor', 'L')`;
  sqlite(join(dir, 'olix.db'), [
    'PRAGMA journal_mode=WAL',
    ...schemaStatements,
    `PRAGMA user_version = ${schemaVersion}`,
    `PRAGMA application_id = ${applicationId}`,
    large('kept large'),
    large('deleted one'),
    large('deleted two'),
    large('deleted three'),
    "INSERT INTO olix (type, text, addition, application, device) VALUES ('T', 'kept small', '', 'Editor', 'L')",
    "DELETE FROM olix WHERE text LIKE 'deleted%'",
  ]);
  const space = spaceOf(join(dir, 'olix.db'));
  assert.equal(space.mode, 0);
  assert.ok(space.free * 4 > space.pages * 2, JSON.stringify(space));
}

const compacted = /\[webview\]\[INFO\] olix\.db is compacted from [\d.]+ MiB to [\d.]+ MiB; from now on it gives back the space of what is deleted\.\n/;
const countOf = (text, pattern) => text.split(pattern).length - 1;
const keptTexts = (file) => sqlite(file, ['SELECT text FROM olix ORDER BY id']).map(([text]) => text);

describe('the history gives back the space of what is deleted', () => {
  it('a new history gives back the pages of a deleted picture', async () => {
    const { olix, page, close } = await startPage({
      ready: () => window.__olixTest?.settings() && Array.isArray(window.__olixTest.screen().list),
      what: 'start-up did not reach the desktop screen',
    });
    try {
      const file = historyOf(olix);
      const pictures = [1, 2, 3].map(() => noisePng(900, 900));
      for (const [index, image] of pictures.entries()) {
        await olix.testControl('clipboard', { image });
        await page.waitForFunction((count) => window.__olixTest.screen().count === count, index + 1, { timeout: 30000 });
      }
      const before = spaceOf(file);
      assert.equal(before.mode, 2);
      const sizeBefore = (await stat(file)).size;

      // The newest picture's card, highlighted with its toolbar showing (the
      // search box has let the keys go), and deleted with the toolbar's button.
      const card = page.locator('[data-entry]').first();
      await page.hover('input[type=search]');
      await card.hover({ position: { x: 120, y: 150 } });
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction(() => window.__olixTest.screen().status === 'OFF' && window.__olixTest.screen().h === 0);
      await card.locator('[data-delete]').click();
      await page.waitForFunction(() => window.__olixTest.screen().count === 2, null, { timeout: 15000 });

      // A picture's base64 in pages, less what the file holds besides it.
      const picturePages = pictures[2].length / 4096;
      const after = await waitFor(() => {
        const space = spaceOf(file);
        return space.free === 0 && space.pages < before.pages - picturePages * 0.9 && space;
      }, `the picture's pages given back (before: ${JSON.stringify(before)}, now: ${JSON.stringify(spaceOf(file))})`);
      assert.ok(after.pages > picturePages * 1.9, JSON.stringify(after));
      await waitFor(async () => (await stat(file)).size < sizeBefore - pictures[2].length * 0.9, 'the file smaller');
      assert.equal(sqlite(file, ["SELECT count(*) FROM olix WHERE type = 'I'"])[0][0], 2);
    } finally {
      await close();
    }
  });

  it('an older history with much of it free is compacted once after the start, and says so in the log', async () => {
    const { olix, close } = await startPage({
      ready: () => window.__olixTest?.screen()?.list.length === 2,
      prepareData: writeOlderHistory,
      what: 'the kept history was not shown',
    });
    try {
      const file = historyOf(olix);
      await waitFor(async () => compacted.test(await logOf(olix)), 'the log line of the compaction');
      const log = await logOf(olix);
      assert.equal(countOf(log, 'Compacting olix.db:'), 1, log);
      assert.match(log, /\[webview\]\[INFO\] Compacting olix\.db: [\d.]+ MiB of its [\d.]+ MiB are free\.\n/);
      const space = spaceOf(file);
      assert.equal(space.mode, 2);
      assert.equal(space.free, 0);
      // The kept large entry and a few pages of schema.
      assert.ok(space.pages < 1100, JSON.stringify(space));
      assert.ok((await stat(file)).size < 5_000_000);
      assert.deepEqual(keptTexts(file), ['kept large', 'kept small']);
    } finally {
      await close();
    }
  });

  it('is not compacted while another program holds its write lock, and copies are stored meanwhile', async () => {
    const { olix, page, close } = await startPage({
      ready: () => window.__olixTest?.screen()?.list.length === 2,
      prepareData: writeOlderHistory,
      what: 'the kept history was not shown',
    });
    try {
      const file = historyOf(olix);
      // Taken well within the pause before the first look, and let go once
      // the page has found the file held.
      const holder = spawn('/usr/bin/python3', [
        '-c',
        [
          'import sqlite3, sys',
          'db = sqlite3.connect(sys.argv[1], isolation_level=None)',
          "db.execute('BEGIN IMMEDIATE')",
          "print('held', flush=True)",
          'sys.stdin.readline()',
          "db.execute('COMMIT')",
        ].join('\n'),
        file,
      ]);
      const released = new Promise((resolve) => holder.once('exit', resolve));
      await new Promise((resolve) => holder.stdout.once('data', resolve));
      assert.equal(countOf(await logOf(olix), 'Compacting olix.db:'), 0, 'compacted before the lock was taken');

      const held = '[webview][INFO] olix.db is held by another program: it is compacted at a later quiet moment.\n';
      await waitFor(async () => (await logOf(olix)).includes(held), 'the log line of the held file');
      assert.equal(spaceOf(file).mode, 0);
      holder.stdin.end('\n');
      assert.equal(await released, 0);

      // A copy goes in at once, and the file is compacted at a later moment.
      const copied = Date.now();
      await olix.testControl('clipboard', { text: 'a copy after the lock' });
      await page.waitForFunction(() => window.__olixTest.screen().list[0]?.text === 'a copy after the lock', null, { timeout: 15000 });
      assert.ok(Date.now() - copied < 5000);
      await waitFor(async () => compacted.test(await logOf(olix)), 'the log line of the compaction', 40000);
      const space = spaceOf(file);
      assert.equal(space.mode, 2);
      assert.equal(space.free, 0);
      assert.deepEqual(keptTexts(file), ['kept large', 'kept small', 'a copy after the lock']);
    } finally {
      await close();
    }
  });
});
