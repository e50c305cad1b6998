// Start-up, docking, tray and menu of the built page against the headless
// shell's desktop doubles, in a real Chromium.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startPage } from './olix.js';
import { waitFor } from './wait.js';

// Records every audio element the page plays, and the blobs behind the
// addresses the page makes for them.
function recordSounds() {
  window.__blobs = new Map();
  const createObjectURL = URL.createObjectURL.bind(URL);
  URL.createObjectURL = (blob) => {
    const url = createObjectURL(blob);
    window.__blobs.set(url, blob);
    return url;
  };
  window.__sounds = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (...args) {
    window.__sounds.push({ src: this.src });
    // Headless Chromium may refuse to play without a gesture; that is not the point here.
    return play.apply(this, args).catch(() => {});
  };
}

const positions = (calls) => calls.filter(({ call }) => call === 'window.set_position').map(({ args }) => args.y);

// The calls made since `count` entries were in the log.
const since = (count) => (calls) => calls.slice(count);

const atStart = { ready: () => window.__olixTest?.settings(), what: 'start-up did not reach the desktop screen' };

describe('desktop start-up in the headless shell', () => {
  let olix;
  let page;
  let problems;
  let close;

  before(async () => {
    ({ olix, page, problems, close } = await startPage({ ...atStart, initScript: recordSounds }));
    // The screen starts the clipboard monitor on its own time; the window's
    // calls below are counted from a log that has it already.
    await olix.waitForCalls((all) => all.some(({ call }) => call === 'clipboard.start_monitor'));
  });

  after(async () => {
    await close?.();
  });

  it('docks the hidden window above the taskbar and builds the tray with its menu', async () => {
    const calls = await olix.waitForCalls((all) => all.some(({ call }) => call === 'tray.new') && all);
    const order = calls
      .filter(({ call }) => ['window.set_size', 'window.set_position', 'menu.new', 'tray.new', 'window.show'].includes(call))
      .map(({ call }) => call);
    assert.deepEqual(order, ['window.set_size', 'window.set_position', 'menu.new', 'tray.new']);

    const args = (name) => calls.find(({ call }) => call === name).args;
    assert.deepEqual(args('window.set_size'), { width: 1920, height: 300 });
    assert.deepEqual(args('window.set_position'), { x: 0, y: 1032 });
    assert.deepEqual(
      args('menu.new').items,
      [
        { id: 'open', text: 'Open Olix' },
        { id: 'settings', text: 'Settings...' },
        { id: 'about', text: 'About Olix' },
        { id: 'exit', text: 'Quit Olix' },
      ],
    );
    const tray = args('tray.new');
    assert.equal(tray.id, 'olix');
    assert.match(tray.icon, /^\/.*\/public\/logo-black\.png$/);
    assert.equal(tray.showMenuOnLeftClick, false);
    assert.notEqual(tray.menu, null);
    assert.deepEqual(problems, []);
  });

  it('a left press on the tray slides the window up; losing the focus slides it down and hides it', async () => {
    let count = (await olix.calls()).length;
    await olix.testControl('tray', { button: 'Left', state: 'Down' });
    let calls = await olix.waitForCalls((all) => positions(since(count)(all)).at(-1) === 732 && since(count)(all));
    assert.equal(calls[0].call, 'window.show');
    assert.deepEqual(positions(calls), [912, 792, 732]);

    // The release and the right button do nothing.
    await olix.testControl('tray', { button: 'Left', state: 'Up' });
    await olix.testControl('tray', { button: 'Right', state: 'Down' });

    count = (await olix.calls()).length;
    await olix.testControl('focus-lost');
    calls = await olix.waitForCalls((all) => since(count)(all).some(({ call }) => call === 'window.hide') && since(count)(all));
    assert.deepEqual(positions(calls), [852, 972, 1032]);
    assert.equal(calls.at(-1).call, 'window.hide');
  });

  it('the menu item Settings... opens the window with the settings overlay', async () => {
    const count = (await olix.calls()).length;
    await olix.testControl('menu', { id: 'settings' });
    const calls = await olix.waitForCalls((all) => positions(since(count)(all)).at(-1) === 732 && since(count)(all));
    assert.equal(calls[0].call, 'window.show');
    assert.equal(await page.evaluate(() => window.__olixTest.settings().open), true);
    assert.match(await page.evaluate(() => localStorage.getItem('settings')), /"open":true/);
  });

  it('a capture plays the sound and flashes the tray icon', async () => {
    const count = (await olix.calls()).length;
    await page.evaluate(() => window.dispatchEvent(new Event('olix:copy')));
    const icons = await olix.waitForCalls((all) => {
      const set = since(count)(all).filter(({ call }) => call === 'tray.set_icon');
      return set.length === 2 && set.map(({ args }) => args.icon);
    });
    assert.match(icons[0], /\/public\/logo-white\.png$/);
    assert.match(icons[1], /\/public\/logo-black\.png$/);
    await page.waitForFunction(() => window.__sounds.length > 0);
    const sounds = await page.evaluate(() => window.__sounds);
    assert.equal(sounds.length, 1);
    // Played from a blob of the page's sound file, which the web view's media player can read.
    const same = (src) =>
      page.evaluate(async (url) => {
        const bytes = async (body) => new Uint8Array(await body.arrayBuffer()).join();
        return (await bytes(window.__blobs.get(url))) === (await bytes(await fetch('/Olix.mp3')));
      }, src);
    assert.equal(await same(sounds[0].src), true);

    // A second capture while the first may still sound plays the sound on an
    // element of its own, from the same blob.
    await page.evaluate(() => window.dispatchEvent(new Event('olix:copy')));
    await page.waitForFunction(() => window.__sounds.length === 2);
    const [first, second] = await page.evaluate(() => window.__sounds);
    assert.equal(second.src, first.src);
    assert.equal(await page.evaluate(() => window.__blobs.size), 1);
  });

  it('shows no context menu of its own', async () => {
    const prevented = await page.evaluate(() => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
      document.querySelector('#app main').dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, true);
    assert.deepEqual(problems, []);
  });
});

describe('About Olix in the tray menu', () => {
  const logFile = (olix) => join(olix.home, 'state', 'app.olix.desktop', 'logs', 'Olix.log');
  const logged = async (olix, line) => {
    const wanted = `[webview][${line}\n`;
    await waitFor(async () => (await readFile(logFile(olix), 'utf8').catch(() => '')).includes(wanted), {
      failure: () => `never logged: ${line}`,
    });
  };

  it('opens the site and logs it', async () => {
    const { olix, page, close } = await startPage(atStart);
    try {
      const version = await page.evaluate(() => window.version);
      await olix.testControl('menu', { id: 'about' });
      await olix.waitForCalls((all) => all.some(({ call, args }) => call === 'shell.open' && args.path === 'https://olix.app'));
      await logged(olix, `INFO] About Olix ${version}: https://olix.app opened`);
    } finally {
      await close();
    }
  });

  it('offline, shows the version in the window and says why the site is not opened', async () => {
    const { olix, page, close } = await startPage({
      ...atStart,
      initScript: () => Object.defineProperty(Navigator.prototype, 'onLine', { get: () => false }),
    });
    try {
      const version = await page.evaluate(() => window.version);
      const count = (await olix.calls()).length;
      await olix.testControl('menu', { id: 'about' });
      const calls = await olix.waitForCalls((all) => positions(since(count)(all)).at(-1) === 732 && since(count)(all));
      assert.equal(calls[0].call, 'window.show');
      assert.equal(await page.locator('[data-overlay="settings"]').getByText(`Version: ${version}`).count(), 1);
      await logged(olix, `INFO] About Olix ${version}: offline, so https://olix.app is not opened; the settings show the version`);
      assert.equal((await olix.calls()).some(({ call }) => call === 'shell.open'), false);
    } finally {
      await close();
    }
  });
});

describe('quitting from the tray menu', () => {
  it('ends the program with exit code 0', async () => {
    const { olix, close } = await startPage(atStart);
    try {
      await olix.waitForCalls((all) => all.some(({ call }) => call === 'menu.new'));
      await olix.testControl('menu', { id: 'exit' }).catch(() => {
        // The program may end before it answers.
      });
      assert.deepEqual(await olix.exited, { code: 0, signal: null });
    } finally {
      await close();
    }
  });
});
