// The page loaded again in the same running program: a reload, and a second
// tab beside the first. Each must come up whole on what the first load
// registered (tray icon, menu, shortcuts, listeners, clipboard monitor).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startPage } from './olix.js';

const desktopUp = () => window.__olixTest?.settings() && Array.isArray(window.__olixTest.screen().list) && window.__olixTest.screen().count > 0;

describe('the page loaded again in the same program', () => {
  let olix;
  let page;
  let problems;
  let close;
  const lines = [];

  // The stored rows of `text`: [type, updates].
  const stored = (where, text) =>
    where.evaluate(
      (wanted) =>
        window.__olixTest.invoke('execute', { query: 'SELECT type, updates FROM olix WHERE text = ?', params: [wanted] }),
      text,
    );

  // Copies `text` and waits until `where` shows it first in the strip.
  async function copyAndSee(where, text) {
    await olix.testControl('clipboard', { text });
    await where.waitForFunction((wanted) => window.__olixTest?.screen()?.list?.[0]?.text === wanted, text, { timeout: 15000 });
  }

  // The registrations of the voice shortcut so far; each load makes one at the end of its start-up.
  const voiceBindings = (calls) =>
    calls.filter(({ call, args }) => call === 'global-shortcut.register' && args.shortcuts.includes('CommandOrControl+Shift+X'))
      .length;

  // A press of the window shortcut shows the window, a tray press hides it again.
  async function shortcutAndTrayWork() {
    const count = (await olix.calls()).length;
    await olix.testControl('shortcut', { shortcut: 'CommandOrControl+Shift+V', state: 'Pressed' });
    await olix.waitForCalls((calls) => calls.slice(count).some(({ call }) => call === 'window.show'));
    await olix.testControl('tray', { button: 'Left', state: 'Down' });
    await olix.waitForCalls((calls) => calls.slice(count).some(({ call }) => call === 'window.hide'));
  }

  before(async () => {
    ({ olix, page, problems, close } = await startPage({
      ready: () => window.__olixTest?.settings() && Array.isArray(window.__olixTest.screen().list),
      firstLoadOnly: true,
      prepare: (started) => started.testControl('clipboard', { text: 'before the reload' }),
      what: 'start-up did not reach the desktop screen',
    }));
    page.on('console', (message) => lines.push(message.text()));
    await page.waitForFunction(desktopUp, null, { timeout: 15000 });
  });

  after(async () => {
    await close?.();
  });

  it('a reload comes up with the strip and its history, and takes over shortcut, tray and clipboard', async () => {
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(desktopUp, null, { timeout: 15000 });
    assert.equal(await page.evaluate(() => window.__olixTest.screen().list.some(({ text }) => text === 'before the reload')), true);
    await olix.waitForCalls((calls) => voiceBindings(calls) === 2);
    await shortcutAndTrayWork();
    // Captured by the new page only: a second capture would count as a repeat.
    await copyAndSee(page, 'after the reload');
    assert.deepEqual(await stored(page, 'after the reload'), [['T', '0']]);
    assert.deepEqual(lines.filter((line) => /start-up stopped/.test(line)), []);
    assert.deepEqual(problems.filter((line) => !/status of 404/.test(line)), []);
  });

  it('a second tab comes up beside the first and takes over from it', async () => {
    const second = await page.context().newPage();
    const secondLines = [];
    second.on('console', (message) => secondLines.push(`${message.type()}: ${message.text()}`));
    try {
      await second.goto(olix.url, { waitUntil: 'load' });
      await second.waitForFunction(desktopUp, null, { timeout: 15000 });
      assert.equal(await second.evaluate(() => window.__olixTest.screen().list.some(({ text }) => text === 'after the reload')), true);
      await olix.waitForCalls((calls) => voiceBindings(calls) === 3);
      await shortcutAndTrayWork();
      await copyAndSee(second, 'with two tabs');
      assert.deepEqual(await stored(second, 'with two tabs'), [['T', '0']]);
      assert.deepEqual(secondLines.filter((line) => /^error: (?!.*status of 404)/.test(line)), []);
      assert.deepEqual(lines.filter((line) => /start-up stopped/.test(line)), []);
    } finally {
      await second.close();
    }
  });
});
