// The strip of a window narrower than 600 px, a column of cards, worked with
// the arrow keys in the built page against the headless shell.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startPage } from './olix.js';

describe('the strip as a column of cards', () => {
  let olix;
  let page;
  let close;
  const entries = 14;

  before(async () => {
    ({ olix, page, close } = await startPage({
      ready: () => window.__olixTest?.settings() && Array.isArray(window.__olixTest.screen().list),
      firstLoadOnly: true,
      what: 'start-up did not reach the desktop screen',
    }));
    await page.setViewportSize({ width: 500, height: 300 });
    await olix.waitForCalls((calls) => calls.some(({ call }) => call === 'clipboard.start_monitor'));
    for (let n = 0; n < entries; n += 1) {
      await olix.testControl('clipboard', { text: `entry ${n}` });
      await page.waitForFunction((text) => window.__olixTest.screen().list.some((e) => e.text === text), `entry ${n}`);
    }
  });

  after(async () => {
    await close?.();
  });

  it('ArrowRight walks the highlight down to the oldest entry, in view all the way, and Enter pastes it', async () => {
    // The highlighted entry, and whether its card's top lies within the strip's view.
    const lit = () =>
      page.evaluate(() => {
        const { list, h } = window.__olixTest.screen();
        const strip = document.querySelector('[data-strip]').getBoundingClientRect();
        const card = document.querySelector('[data-entry].ring-blue-300')?.getBoundingClientRect();
        return { text: list[h]?.text, inView: Boolean(card) && card.top >= strip.top && card.top < strip.bottom - 100 };
      });
    await page.evaluate(() => document.activeElement?.blur());
    const seen = [];
    for (let press = 0; press < entries + 1; press += 1) {
      await page.keyboard.press('ArrowRight');
      // A step past the page waits for the next one.
      await page.waitForFunction(() => {
        const { list, offset } = window.__olixTest.screen();
        return list.offset === offset;
      });
      seen.push(await lit());
    }
    const oldestFirst = [...Array(entries).keys()].reverse().map((n) => `entry ${n}`);
    assert.deepEqual(
      seen.map(({ text }) => text),
      [...oldestFirst.slice(1), 'entry 0', 'entry 0'],
    );
    assert.deepEqual(
      seen.filter(({ inView }) => !inView),
      [],
    );

    const count = (await olix.calls()).length;
    await page.keyboard.press('Enter');
    const calls = await olix.waitForCalls((all) => all.slice(count).some(({ call }) => call === 'olixa') && all.slice(count));
    assert.deepEqual(calls.find(({ call }) => call === 'clipboard.write').args, { text: 'entry 0' });
  });
});
