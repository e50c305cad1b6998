// Copied links and the link-metadata service of the user's links.json: a
// service on loopback HTTP, the built page in Chromium against the headless
// program, the entries in its real history.

import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, it } from 'node:test';
import { startPage } from './olix.js';

const metadata = '{"title":"An article"}';
const copied = 'https://example.com/article?id=7';

// Answers every GET with `metadata`, to any origin, and keeps the paths asked for.
async function metadataService() {
  const asked = [];
  const server = createServer((request, response) => {
    asked.push(request.url);
    response.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
    response.end(metadata);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    asked,
    base: `http://127.0.0.1:${server.address().port}/meta`,
    close: () => new Promise((done) => server.close(done)),
  };
}

// Up once the first count is in: the schema stands and the start-up capture
// has been made, so a copy from now on is captured by its change event.
const desktopUp = () =>
  window.__olixTest?.settings() && Array.isArray(window.__olixTest.screen().list) && window.__olixTest.screen().count !== undefined;
// A copy made while the start-up capture still runs is captured by both, and
// both may ask about it: what counts is that nothing else is asked.
const askedOnlyAbout = (asked, path) => asked.length > 0 && asked.every((one) => one === path);

// The page captures what the clipboard holds once its history is open; a copy
// made before that is heard at start and as a change too. Each test starts
// with a text held and copies only once it is in the history.
const heldAtStart = 'held at start';
async function startDesktop(options) {
  const started = await startPage({
    ready: desktopUp,
    prepare: (olix) => olix.testControl('clipboard', { text: heldAtStart }),
    what: 'start-up did not reach the desktop screen',
    ...options,
  });
  try {
    await started.page.waitForFunction(
      (held) => window.__olixTest.screen().list.some((entry) => entry.text === held),
      heldAtStart,
      { timeout: 15000 },
    );
  } catch (error) {
    await started.close();
    throw error;
  }
  return started;
}

// Copies `text` in a running page and answers its stored row, [type, addition].
async function copyAndRead({ olix, page }, text) {
  await olix.testControl('clipboard', { text });
  await page.waitForFunction((wanted) => window.__olixTest.screen().list.some((entry) => entry.text === wanted), text, {
    timeout: 15000,
  });
  return page.evaluate(
    (wanted) =>
      window.__olixTest.invoke('execute', { query: 'SELECT type, addition FROM olix WHERE text = ?', params: [wanted] }),
    text,
  );
}

describe('copied links', () => {
  let service;
  before(async () => {
    service = await metadataService();
  });
  after(async () => {
    await service?.close();
  });

  it('with a metadata base set, a copied URL is a link entry with the service’s answer', async () => {
    const started = await startDesktop({
      settings: { 'links.json': { metadata_base: service.base } },
      serverPolicy: true,
    });
    try {
      assert.deepEqual(await copyAndRead(started, copied), [['L', metadata]]);
      assert.ok(askedOnlyAbout(service.asked, `/meta/${copied}`), service.asked.join(', '));
      // The strip's card shows what the service said.
      await started.page.getByText('An article').waitFor({ timeout: 15000 });
      assert.deepEqual(await copyAndRead(started, 'plain words'), [['T', '']]);
      assert.ok(askedOnlyAbout(service.asked, `/meta/${copied}`), 'only links are asked about');
      assert.deepEqual(await started.page.evaluate(() => window.__cspViolations), []);
      assert.deepEqual(started.problems.filter((line) => !/status of 404/.test(line)), []);
    } finally {
      await started.close();
    }
  });

  it('without the setting, a copied URL stays text and nobody is asked', async () => {
    const before = service.asked.length;
    const started = await startDesktop();
    try {
      assert.deepEqual(await copyAndRead(started, copied), [['T', '']]);
      assert.equal(service.asked.length, before);
    } finally {
      await started.close();
    }
  });
});
