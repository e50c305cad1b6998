// A history file that cannot take copies, met by the built page in the
// headless shell: the user is told in the strip, the tray and the log, the
// file is left byte for byte, and a full disk lets copies in again once it
// has room.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, open, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { startPage } from './olix.js';
import { waitFor as poll } from './wait.js';

const dataDir = (olix) => join(olix.home, 'data', 'app.olix.desktop');
const logFile = (olix) => join(olix.home, 'state', 'app.olix.desktop', 'logs', 'Olix.log');

// A history file that a newer Olix wrote, the way Olix writes one.
function writeNewerHistory(file) {
  const script = [
    'import sqlite3, sys',
    'db = sqlite3.connect(sys.argv[1], isolation_level=None)',
    "db.execute('PRAGMA journal_mode=WAL')",
    "db.execute('CREATE TABLE olix (id INTEGER PRIMARY KEY, text TEXT NOT NULL, kind TEXT NOT NULL)')",
    "db.execute(\"INSERT INTO olix (text, kind) VALUES ('from the newer version', 'T')\")",
    "db.execute('PRAGMA user_version = 7')",
    'db.close()',
  ].join('\n');
  execFileSync('/usr/bin/python3', ['-c', script, file]);
}

const waitFor = (check, what, timeout = 15000) => poll(check, { timeout, failure: () => `never: ${what}` });

// The strip's line, the tray's tooltip and the log all say `text`.
async function toldEverywhere(olix, page, text) {
  await page.waitForFunction((wanted) => document.querySelector('[data-problem]')?.textContent.trim() === wanted, text, {
    timeout: 15000,
  });
  assert.equal(await page.locator('[data-entry]').count(), 0);
  await olix.waitForCalls((calls) => calls.some(({ call, args }) => call === 'tray.set_tooltip' && args.tooltip === text));
  await waitFor(async () => (await readFile(logFile(olix), 'utf8')).includes(`[webview][WARN] ${text}\n`), 'the log line');
}

// Copies `text` and waits until the page has tried to store it.
async function copyAndWaitForTheAttempt(olix, page, text) {
  const attempt = page.waitForEvent('console', (message) => /a capture could not be stored/.test(message.text()));
  await olix.testControl('clipboard', { text });
  await attempt;
}

describe('a history file that cannot take copies', () => {
  for (const [kind, make, told] of [
    [
      'not a database',
      (file) => writeFile(file, 'notes of my own, not a history\n'.repeat(64)),
      /^Copies are not saved: olix\.db cannot be used \(file is not a database\)\. Olix leaves the file as it is/,
    ],
    ['written by a newer version', writeNewerHistory, /^Copies are not saved: olix\.db was written by a newer version of Olix\./],
  ]) {
    it(`a file ${kind} is told in the strip, the tray and the log, and left byte for byte`, async () => {
      let before;
      const { olix, page, close } = await startPage({
        ready: () => typeof window.__olixTest?.screen()?.problem === 'string',
        prepare: async (started) => {
          await mkdir(dataDir(started), { recursive: true });
          const file = join(dataDir(started), 'olix.db');
          await make(file);
          before = await readFile(file);
        },
        what: 'the page never told the problem',
      });
      try {
        const text = await page.evaluate(() => window.__olixTest.screen().problem);
        assert.match(text, told);
        await toldEverywhere(olix, page, text);

        await copyAndWaitForTheAttempt(olix, page, 'a copy while the file cannot be used');
        assert.deepEqual(await readFile(join(dataDir(olix), 'olix.db')), before);
      } finally {
        await close();
      }
    });
  }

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
});
