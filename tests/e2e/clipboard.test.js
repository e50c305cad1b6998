// Clipboard capture of the built page against the headless shell's in-memory
// clipboard, stored in the program's real SQLite history.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { base64Blob, proseText } from '../fixtures/longTexts.js';
import { countAppAnswers, startPage } from './olix.js';
import { waitFor } from './wait.js';

// Counts the page's capture signals.
function countCopies() {
  window.__copies = 0;
  window.addEventListener('olix:copy', () => {
    window.__copies += 1;
  });
}

const token = `ghp_${'aB3'.repeat(12)}`;

describe('clipboard capture in the headless shell', () => {
  let olix;
  let page;
  let problems;
  let close;
  const consoleLines = [];

  // The history as the database holds it, oldest first.
  const rows = () =>
    page.evaluate(() =>
      window.__olixTest.invoke('execute', {
        query: 'SELECT type, text, addition, application, device, updates FROM olix ORDER BY id',
      }),
    );

  // Sets the clipboard, then waits until the history holds a row with `text`.
  // Inserts are made in the order of the changes, so every change before it
  // has been stored or dropped by then.
  async function copyAndWait(content, text = content.text) {
    await olix.testControl('clipboard', content);
    return waitForRow(text);
  }

  async function waitForRow(text, timeout = 15000) {
    await waitFor(
      async () => {
        const [[found]] = await page.evaluate(
          (wanted) => window.__olixTest.invoke('execute', { query: 'SELECT count(*) FROM olix WHERE text = ?', params: [wanted] }),
          text,
        );
        return found !== '0';
      },
      { timeout, failure: async () => `the history never held the copied text; it holds:\n${JSON.stringify(await rows())}` },
    );
    return rows();
  }

  const waitForCount = (count) =>
    page.waitForFunction((wanted) => window.__olixTest.screen().count === wanted, count, { timeout: 15000 });

  before(async () => {
    ({ olix, page, problems, close } = await startPage({
      ready: () => window.__olixTest?.settings() && Array.isArray(window.__olixTest.screen().list),
      initScript: [countCopies, countAppAnswers],
      firstLoadOnly: true,
      // What the clipboard holds before the page starts: no change is reported for it.
      prepare: async (started) => {
        await started.testControl('foreground', { name: 'Terminal' });
        await started.testControl('clipboard', { text: 'held at start' });
      },
      what: 'start-up did not reach the desktop screen',
    }));
    page.on('console', (message) => consoleLines.push(message.text()));
    await olix.waitForCalls((calls) => calls.some(({ call }) => call === 'clipboard.start_monitor'));
  });

  after(async () => {
    await close?.();
  });

  it('stores a plain copy with the foreground application, and the count follows', async () => {
    // The content at start is captured once, after the schema.
    assert.deepEqual(await waitForRow('held at start'), [['T', 'held at start', '', 'Terminal', 'L', '0']]);
    await waitForCount(1);
    // Far from UTC, so that a stored time read as local time would show.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'Asia/Kolkata' });
    await olix.testControl('foreground', { name: 'Editor' });
    const stored = await copyAndWait({ text: 'first copy' });
    assert.deepEqual(stored.at(-1), ['T', 'first copy', '', 'Editor', 'L', '0']);
    await waitForCount(2);
    assert.equal(await page.evaluate(() => window.__copies), 2);
    const first = await page.evaluate(() => {
      const entry = window.__olixTest.screen().list.find(({ text }) => text === 'first copy');
      return { text: entry.text, age: Date.now() - entry.updated_at.getTime(), offset: new Date().getTimezoneOffset() };
    });
    assert.equal(first.offset, -330);
    assert.equal(first.text, 'first copy');
    assert.ok(first.age > -5000 && first.age < 120000, `the stored time reads as UTC (${first.age} ms old)`);
  });

  it('a repeat moves the entry and keeps its first application', async () => {
    await olix.testControl('foreground', { name: 'First' });
    await copyAndWait({ text: 'copied twice' });
    await olix.testControl('foreground', { name: 'Second' });
    await olix.testControl('clipboard', { text: 'copied twice' });
    // The marker shows that the repeat's capture is done.
    const stored = await copyAndWait({ text: 'marker 1' });
    assert.deepEqual(stored.filter((row) => row[1] === 'copied twice'), [['T', 'copied twice', '', 'First', 'L', '1']]);
    await waitForCount(4);
  });

  it('shows the newest copy first, for quick copies and a repeat among them', async () => {
    const texts = ['quick 1', 'quick 2', 'quick 3', 'quick 4', 'quick 5'];
    for (const text of texts) {
      await olix.testControl('clipboard', { text });
    }
    await olix.testControl('clipboard', { text: 'quick 2' });
    await copyAndWait({ text: 'quick 6' });
    const expected = ['quick 6', 'quick 2', 'quick 5', 'quick 4', 'quick 3', 'quick 1'];
    await page
      .waitForFunction(
        (wanted) => JSON.stringify(window.__olixTest.screen().list.slice(0, wanted.length).map(({ text }) => text)) === JSON.stringify(wanted),
        expected,
        { timeout: 15000 },
      )
      .catch(async () => {
        const shown = await page.evaluate(() => window.__olixTest.screen().list.map(({ text }) => text));
        assert.fail(`the strip shows ${JSON.stringify(shown)}`);
      });
  });

  it('a plain copy of a rich entry’s text repeats the rich entry', async () => {
    await copyAndWait({ text: 'rich words', rtf: '{\\rtf1 rich words}' });
    await olix.testControl('clipboard', { text: 'rich words' });
    const stored = await copyAndWait({ text: 'marker 2' });
    assert.deepEqual(stored.filter((row) => row[1] === 'rich words'), [['R', 'rich words', '{\\rtf1 rich words}', 'Second', 'L', '1']]);
    const html = await copyAndWait({ text: 'bold', html: '<b>bold</b>' });
    assert.deepEqual(html.at(-1), ['H', 'bold', '<b>bold</b>', 'Second', 'L', '0']);
  });

  it('a copy of HTML or RTF alone gets its words as its text, which the card shows and the search finds', async () => {
    const html = '<html><head><title>no</title><style>p{}</style></head><body><p>Minutes of the <b>board</b></p><ul><li>budget&nbsp;review</li></ul><script>x()</script></body></html>';
    const rtf = '{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Caf\\\'e9 shipment\\par}';
    await olix.testControl('clipboard', { html });
    await olix.testControl('clipboard', { rtf });
    const stored = await copyAndWait({ text: 'marker markup' });
    assert.deepEqual(
      stored.filter((row) => row[2] === html || row[2] === rtf).map((row) => row.slice(0, 3)),
      [
        ['H', 'Minutes of the board\nbudget review', html],
        ['R', 'Café shipment', rtf],
      ],
    );
    for (const [search, text] of [
      ['budget', 'Minutes of the board\nbudget review'],
      ['shipment', 'Café shipment'],
    ]) {
      await page.fill('input[type=search]', search);
      await page
        .waitForFunction(
          (wanted) => window.__olixTest.screen().list.map((entry) => entry.text).join('|') === wanted,
          text,
          { timeout: 15000 },
        )
        .catch(async () => {
          const shown = await page.evaluate(() => {
            const { search: searched, list } = window.__olixTest.screen();
            return { searched, texts: list.map((entry) => entry.text) };
          });
          assert.fail(`the search for ${search} shows ${JSON.stringify(shown)}`);
        });
      const shown = await page.locator('[data-text]').first().innerText();
      assert.equal(shown.replace(/\s+/g, ' '), text.replace(/\s+/g, ' '));
    }
    await page.fill('input[type=search]', '');
  });

  it('keeps excluded applications, secrets and tokens out of the history and the console', async () => {
    const before = (await rows()).length;
    const copies = await page.evaluate(() => window.__copies);
    // The application is asked for when the change comes; it stays in front until then.
    const answers = await page.evaluate(() => window.__appAnswers);
    await olix.testControl('foreground', { name: 'LastPass' });
    await olix.testControl('clipboard', { text: 'vault entry' });
    await page.waitForFunction((count) => window.__appAnswers > count, answers);
    await olix.testControl('foreground', { name: 'Editor' });
    await olix.testControl('clipboard', { text: 'hunter2 password', hint: 'secret' });
    await olix.testControl('clipboard', { text: `export GITHUB_TOKEN=${token}` });
    const stored = await copyAndWait({ text: 'marker 3' });
    const texts = stored.map((row) => row[1]);
    assert.deepEqual(texts.filter((text) => /hunter2|ghp_|vault entry/.test(text)), []);
    assert.equal(texts.length, before + 1);
    await waitForCount(before + 1);
    assert.equal(await page.evaluate(() => window.__copies), copies + 1);
    assert.deepEqual(consoleLines.filter((line) => /hunter2|ghp_|vault entry|marker|first copy/.test(line)), []);
  });

  it('stores a long base64 blob and a long prose copy whole', async () => {
    const texts = [base64Blob(200 * 1024), proseText(5 * 1024 * 1024)];
    for (const text of texts) {
      await olix.testControl('clipboard', { text });
    }
    await copyAndWait({ text: 'marker 4' });
    for (const text of texts) {
      const found = await page.evaluate(
        (wanted) =>
          window.__olixTest.invoke('execute', { query: 'SELECT type, updates FROM olix WHERE text = ?', params: [wanted] }),
        text,
      );
      assert.deepEqual(found, [['T', '0']], `a copy of ${text.length} characters is stored once`);
    }
  });

  it('stores two hundred quick changes, every one, in order', async () => {
    const before = (await rows()).length;
    const copies = await page.evaluate(() => window.__copies);
    const stored = await page.evaluate(() => window.__olixTest.screen().refresh);
    const texts = Array.from({ length: 200 }, (_, i) => `burst ${String(i).padStart(3, '0')}`);
    // The shell keeps the newest 64 snapshots. Over loopback HTTP the page
    // reads fewer changes a second than the test can make, so the test stays
    // at most 32 changes ahead of the stored ones: each capture still
    // overlaps dozens of others.
    let done = 0;
    for (const [i, text] of texts.entries()) {
      while (i - done >= 32) {
        await new Promise((resolve) => setTimeout(resolve, 10));
        done = (await page.evaluate(() => window.__olixTest.screen().refresh)) - stored;
      }
      await olix.testControl('clipboard', { text });
    }
    const all = await waitForRow(texts.at(-1));
    assert.deepEqual(all.slice(before).map((row) => row[1]), texts, consoleLines.join('\n'));
    await waitForCount(before + 200);
    assert.equal(await page.evaluate(() => window.__copies), copies + 200);
    // Chromium asks for a site icon, which the page does not have.
    assert.deepEqual(problems.filter((line) => !/status of 404/.test(line)), []);
  });
});
