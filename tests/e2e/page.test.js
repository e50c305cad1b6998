// The built page, served by the headless program, in a real Chromium.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startPage } from './olix.js';

describe('page in the headless shell', () => {
  let olix;
  let page;
  let problems;
  let close;

  before(async () => {
    // The page mounted, with the bridge that the tests drive.
    ({ olix, page, problems, close } = await startPage({
      ready: () => window.__olixTest && document.querySelector('#app main'),
      what: 'the real page did not start',
    }));
  });

  after(async () => {
    await close?.();
  });

  it('loads without console errors or policy violations', async () => {
    // A round trip first, so that failures of the bridge would show too.
    await page.evaluate(() => window.__olixTest.invoke('init_status'));
    const violations = await page.evaluate(() => window.__cspViolations);
    assert.deepEqual(violations, []);
    assert.deepEqual(problems, []);
    assert.equal(await page.locator('h1').textContent(), 'Olix');
    assert.equal(
      await page.evaluate(() => document.querySelector('#app img').naturalWidth),
      512,
      'the logo loads',
    );
    // The policy is in force and violations are seen, so the clean run above means something.
    const inlineRan = await page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.head.append(script);
      return window.__inlineRan === true;
    });
    assert.equal(inlineRan, false);
    await page.waitForFunction(() => window.__cspViolations.some((text) => text.startsWith('script-src')));
  });

  it('paints an icon class as a 1em square mask in the text colour', async () => {
    const style = await page.evaluate(() => {
      const icon = document.querySelector('.i-\\[mdi\\/bookmark\\]');
      const computed = getComputedStyle(icon);
      return {
        mask: computed.maskImage || computed.webkitMaskImage,
        width: computed.width,
        height: computed.height,
        fontSize: computed.fontSize,
        color: computed.color,
        background: computed.backgroundColor,
      };
    });
    assert.match(style.mask, /^url\("data:image\/svg\+xml;utf8,/);
    assert.equal(style.width, style.fontSize);
    assert.equal(style.height, style.fontSize);
    assert.equal(style.background, style.color);
    assert.notEqual(style.color, 'rgb(255, 255, 255)', 'text-red-500 applies');
  });

  it('does not scroll when its content overflows', async () => {
    const sizes = await page.evaluate(() => {
      const wide = document.createElement('div');
      wide.style.cssText = 'width: 5000px; height: 5000px; flex: none';
      document.querySelector('#app main').append(wide);
      const root = document.documentElement;
      window.scrollTo(1000, 1000);
      const result = {
        scrollWidth: root.scrollWidth,
        scrollHeight: root.scrollHeight,
        innerWidth: window.innerWidth,
        innerHeight: window.innerHeight,
        scrolled: [window.scrollX, window.scrollY],
      };
      wide.remove();
      return result;
    });
    assert.equal(sizes.scrollWidth, sizes.innerWidth);
    assert.equal(sizes.scrollHeight, sizes.innerHeight);
    assert.deepEqual(sizes.scrolled, [0, 0]);
  });

  it('invokes commands and keeps the token over a reload', async () => {
    const run = () => page.evaluate(() => window.__olixTest.invoke('execute', { query: 'SELECT 1' }));
    assert.deepEqual(await run(), [['1']]);
    const rejection = await page.evaluate(() =>
      window.__olixTest.invoke('no_such_command').then(
        () => 'resolved',
        (error) => ({ type: typeof error, text: error }),
      ),
    );
    assert.equal(rejection.type, 'string');
    assert.match(rejection.text, /no_such_command/);

    // Without the token, only with the flag of the test hook.
    await page.goto(`${olix.origin}/?test`, { waitUntil: 'load' });
    await page.waitForFunction(() => window.__olixTest);
    assert.deepEqual(await run(), [['1']]);
  });

  it('hands shell events to listeners until they unlisten', async () => {
    await page.evaluate(async () => {
      window.__blurs = [];
      window.__stopFirst = await window.__olixTest.listen('olix://blur', (event) =>
        window.__blurs.push(['first', event]),
      );
    });
    await olix.testControl('focus-lost');
    await page.waitForFunction(() => window.__blurs.length === 1);

    // One event reaches all listeners at once: when the second has it, the first would have too.
    await page.evaluate(async () => {
      await window.__stopFirst();
      await window.__olixTest.listen('olix://blur', (event) => window.__blurs.push(['second', event]));
    });
    await olix.testControl('focus-lost');
    await page.waitForFunction(() => window.__blurs.length === 2);
    const blur = { event: 'olix://blur', payload: null };
    assert.deepEqual(await page.evaluate(() => window.__blurs), [
      ['first', blur],
      ['second', blur],
    ]);
  });
});
