// From a key in the search box to the cards and the count it finds, in the
// built page over the headless program, on a large history file; and from a
// copy to its card.
//
//   node bench/search_keys.mjs HISTORY_DIR [runs]
//   (HISTORY_DIR holds an olix.db, e.g. the one bench_history_queries keeps
//   with its third argument; the file is copied for each start. OLIX_BINARY
//   names another build.)
//
// Each key is pressed once the answers of the one before are in ("one by
// one"), and then the same keys come 150 ms apart as a quick typist's do
// ("typed"), timed from the last. Times in ms, medians of the runs.

import { copyFile, mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { startPage } from '../tests/e2e/olix.js';

const [dir, runsArg] = process.argv.slice(2);
if (!dir) {
  console.error('usage: node bench/search_keys.mjs HISTORY_DIR [runs]');
  process.exit(2);
}
const runs = Number(runsArg ?? 5);

// In the page: when each statement was sent and answered, what it was and
// the turn it went in.
function recordStatements() {
  window.__statements = [];
  window.__keys = [];
  window.addEventListener('keydown', () => window.__keys.push(performance.now()), true);
  const fetch = window.fetch.bind(window);
  window.fetch = async (resource, options, ...rest) => {
    if (String(resource) !== '/ipc/execute') {
      return fetch(resource, options, ...rest);
    }
    const body = JSON.parse(options.body);
    const record = { sent: performance.now(), query: body.query, group: body.group, turn: body.turn };
    window.__statements.push(record);
    const response = await fetch(resource, options, ...rest);
    const envelope = await response.clone().json();
    record.answered = performance.now();
    record.ok = 'ok' in envelope;
    return response;
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const { olix, page, close } = await startPage({
  initScript: recordStatements,
  firstLoadOnly: true,
  ready: () => window.__olixTest?.screen()?.count !== undefined,
  prepareData: async (data) => {
    await mkdir(data, { recursive: true, mode: 0o700 });
    await copyFile(join(dir, 'olix.db'), join(data, 'olix.db'));
  },
  what: 'the strip did not come up',
});

// Until the answers to the last key are in: every statement of the newest
// turn sent after it has answered and none followed for a while. The cards
// are in when the last statement that reads the cards' columns or the ids of
// a page in parts answered, the count (applied last) when the last of all
// did.
async function answered() {
  return page.waitForFunction(
    () => {
      const key = window.__keys.at(-1);
      const after = window.__statements.filter((s) => s.sent > key && s.group === 'history');
      const turn = Math.max(...after.map((s) => s.turn));
      const mine = after.filter((s) => s.turn === turn);
      if (mine.length === 0 || mine.some((s) => s.answered === undefined) || !mine.every((s) => s.ok)) {
        return false;
      }
      const last = Math.max(...mine.map((s) => s.answered));
      if (performance.now() - last < 60) {
        return false;
      }
      const cards = mine.filter((s) => /SELECT id, (type, text|count\(\*\) OVER)/.test(s.query));
      const latest = (list) => Math.max(...list.map((s) => s.answered)) - key;
      return cards.length > 0 && mine.length > cards.length && { cards: latest(cards), count: latest(mine) };
    },
    null,
    { timeout: 30000, polling: 20 },
  ).then((handle) => handle.jsonValue());
}

async function clearSearch() {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__olixTest.screen().search === '');
  await answered().catch(() => {});
  await new Promise((done) => setTimeout(done, 300));
}

// [label, keys]: each key's figures are kept under the label with the search it makes.
const words = [
  ['1 letter', ['t']],
  ['2 letters', ['t', 'h']],
  ['3 letters (42 % of the entries)', ['t', 'h', 'e']],
  ['rare', ['q', 'z', 'x']],
  ['5 letters', ['r', 'e', 'v', 'i', 'e']],
];
const figures = new Map();
const keep = (name, value) => figures.set(name, [...(figures.get(name) ?? []), value]);

await page.click('input[type=search]').catch(() => {});
for (let run = 0; run < runs; run += 1) {
  for (const [, keys] of words) {
    await clearSearch();
    let search = '';
    for (const key of keys) {
      await page.keyboard.press(key);
      search += key;
      const { cards, count } = await answered();
      keep(`one by one "${search}" cards`, cards);
      keep(`one by one "${search}" count`, count);
    }
    await page.keyboard.press('Backspace');
    const back = await answered();
    keep(`one by one Backspace to "${search.slice(0, -1)}" count`, back.count);
  }
  for (const [, keys] of words.filter(([, k]) => k.length > 1)) {
    await clearSearch();
    for (const key of keys) {
      await page.keyboard.press(key);
      await new Promise((done) => setTimeout(done, 150));
    }
    const { cards, count } = await answered();
    keep(`typed "${keys.join('')}" cards`, cards);
    keep(`typed "${keys.join('')}" count`, count);
  }
  // A copy to its card, with no search.
  await clearSearch();
  const text = `a copy to time ${run} ${Date.now()}`;
  const copied = performance.now();
  await olix.testControl('clipboard', { text });
  await page.waitForFunction((wanted) => window.__olixTest.screen().list.some((e) => e.text === wanted), text, {
    polling: 5,
    timeout: 30000,
  });
  keep('copy to its card', performance.now() - copied);
}
await close();

for (const [name, values] of figures) {
  console.log(`${name.padEnd(52)} ${median(values).toFixed(0).padStart(6)} ms  (${values.map((v) => v.toFixed(0)).join(', ')})`);
}
