// Global shortcuts, dictation and update checks of the built page against the
// headless shell's doubles, in a real Chromium.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startPage } from './olix.js';
import { waitFor } from './wait.js';

const windowShortcut = 'CommandOrControl+Shift+V';
const voiceShortcut = 'CommandOrControl+Shift+X';

// Records every command the page sends, with its arguments and the envelope
// it got back, in the order they were sent.
function recordCommands() {
  window.__commands = [];
  const fetch = window.fetch.bind(window);
  window.fetch = async (resource, options) => {
    const path = typeof resource === 'string' ? resource : resource.url;
    if (!path.startsWith('/ipc/')) {
      return fetch(resource, options);
    }
    const entry = { cmd: decodeURIComponent(path.slice('/ipc/'.length)), args: JSON.parse(options?.body ?? '{}') };
    window.__commands.push(entry);
    const response = await fetch(resource, options);
    entry.answer = JSON.parse(await response.clone().text());
    return response;
  };
}

const pressOn = (olix, shortcut) => olix.testControl('shortcut', { shortcut, state: 'Pressed' });
const named = (...names) => (calls) => calls.filter(({ call }) => names.includes(call));
const positions = (calls) => named('window.set_position')(calls).map(({ args }) => args.y);

describe('global shortcuts and dictation in the headless shell', () => {
  let olix;
  let page;
  let problems;
  let close;

  const commands = (...names) =>
    page.evaluate((wanted) => window.__commands.filter(({ cmd }) => wanted.length === 0 || wanted.includes(cmd)), names);

  async function waitForCommands(check, timeout = 10000) {
    return waitFor(async () => check(await commands()), {
      timeout,
      failure: async () => `the page never sent what was expected:\n${JSON.stringify(await commands(), null, 1)}`,
    });
  }

  // The calls logged from now on, once check(calls) holds for them.
  async function callsFromNow() {
    const count = (await olix.calls()).length;
    return (check) => olix.waitForCalls((all) => check(all.slice(count)) && all.slice(count));
  }

  const press = (shortcut, state = 'Pressed') => olix.testControl('shortcut', { shortcut, state });

  before(async () => {
    ({ olix, page, problems, close } = await startPage({
      ready: () => window.__olixTest?.settings(),
      initScript: recordCommands,
      what: 'start-up did not reach the desktop screen',
    }));
  });

  after(async () => {
    await close?.();
  });

  it('start-up binds the window shortcut, asks about start at login, checks for updates, then binds the voice shortcut', async () => {
    const registered = named('global-shortcut.register')(await olix.calls()).map(({ args }) => args.shortcuts);
    assert.deepEqual(registered, [[windowShortcut], [voiceShortcut]]);

    const sent = (await commands()).map(({ cmd }) => cmd);
    const order = [
      'plugin:global-shortcut|register',
      'plugin:autostart|is_enabled',
      'plugin:updater|check',
      'plugin:global-shortcut|register',
    ];
    const relevant = sent.filter((cmd) => order.includes(cmd));
    assert.deepEqual(relevant.slice(0, 4), order);
    // The check at start found the updater's loopback address closed and ended quietly:
    // nothing installed, no restart.
    const [check] = await commands('plugin:updater|check');
    assert.match(check.answer.err, /127\.0\.0\.1/);
    assert.equal(sent.includes('plugin:updater|download_and_install'), false);
    assert.equal(sent.includes('plugin:process|restart'), false);
  });

  it('a press of the window shortcut shows the window and the next one hides it; releases do nothing', async () => {
    let after = await callsFromNow();
    await press(windowShortcut);
    let calls = await after((since) => positions(since).at(-1) === 732);
    assert.equal(calls[0].call, 'window.show');
    assert.deepEqual(positions(calls), [912, 792, 732]);

    after = await callsFromNow();
    await press(windowShortcut, 'Released');
    await press(windowShortcut);
    calls = await after((since) => since.some(({ call }) => call === 'window.hide'));
    assert.deepEqual(positions(calls), [852, 972, 1032]);
    assert.equal(named('window.show')(calls).length, 0);
  });

  it('holding the voice shortcut records until the release; a refused stop pastes nothing and ends idle', async () => {
    const after = await callsFromNow();
    const sentBefore = (await commands()).length;

    await press(voiceShortcut);
    await waitForCommands((all) => all.slice(sentBefore).some(({ cmd, answer }) => cmd === 'start_recording' && answer));
    // Held past the half second, so the release ends the dictation.
    await new Promise((done) => setTimeout(done, 700));
    await press(voiceShortcut, 'Released');
    const calls = await after((since) => named('tray.set_icon')(since).length === 2);

    const icons = named('tray.set_icon')(calls).map(({ args }) => args.icon);
    assert.match(icons[0], /\/public\/logo-white\.png$/);
    assert.match(icons[1], /\/public\/logo-black\.png$/);
    assert.deepEqual(named('olixa', 'clipboard.write')(calls), []);

    const sent = (await commands()).slice(sentBefore);
    const recording = sent.filter(({ cmd }) => cmd === 'start_recording' || cmd === 'stop_recording');
    assert.deepEqual(
      recording.map(({ cmd, args, answer }) => [cmd, args, answer]),
      [
        // This machine has no microphone, so the recording never starts.
        ['start_recording', { model: 'parakeet' }, { err: 'No input device' }],
        ['stop_recording', {}, { err: 'Not currently recording' }],
      ],
    );
    const logged = sent.filter(({ cmd }) => cmd === 'plugin:log|log').map(({ args }) => args.message);
    assert.equal(logged[0], 'Voice shortcut: state=Pressed recording=0');
    assert.match(logged[1], /^Voice shortcut: state=Released recording=[1-9][0-9]{12}$/);
    assert.equal(sent.some(({ cmd }) => cmd.startsWith('plugin:clipboard|write')), false);
  });

  it('changing the shortcut setting registers the new accelerator before letting go of the old one', async () => {
    const after = await callsFromNow();
    await page.evaluate(() => {
      window.__olixTest.settings().shortcut = 'Option+Shift+C';
    });
    const calls = await after((since) => named('global-shortcut.unregister')(since).length === 1);
    assert.deepEqual(
      named('global-shortcut.register', 'global-shortcut.unregister')(calls).map(({ call, args }) => [call, args.shortcuts]),
      [
        ['global-shortcut.register', ['Option+Shift+C']],
        ['global-shortcut.unregister', [windowShortcut]],
      ],
    );

    await assert.rejects(press(windowShortcut), /is not registered/);
    const shown = await callsFromNow();
    // The same shortcut, however it is spelt.
    await press('alt+shift+c');
    await shown((since) => positions(since).at(-1) === 732);
    assert.deepEqual(problems, []);
  });
});

describe('a window shortcut that another program holds when the page starts', () => {
  const warning = 'The shortcut Ctrl+Shift+V (the strip) is taken by another program: Olix takes it as soon as it is free';
  const hint = '[data-shortcut-hint="shortcut"]';

  it('is told in the log once, in the tooltip and beside it in the settings, and is taken once it is free', async () => {
    const { olix, page, problems, close } = await startPage({
      ready: () => window.__olixTest?.settings(),
      prepare: (started) => started.testControl('shortcut-taken', { shortcut: windowShortcut, taken: true }),
      what: 'start-up did not reach the desktop screen',
    });
    try {
      const log = () => readFile(join(olix.home, 'state', 'app.olix.desktop', 'logs', 'Olix.log'), 'utf8');
      const tooltips = async () => named('tray.set_tooltip')(await olix.calls()).map(({ args }) => args.tooltip);
      await waitFor(async () => (await tooltips()).includes(warning), { failure: async () => `tooltips: ${await tooltips()}` });
      await page.evaluate(() => {
        window.__olixTest.settings().open = true;
      });
      await page.waitForSelector(hint);
      assert.match(await page.locator(hint).textContent(), /Taken by another program/);
      await assert.rejects(pressOn(olix, windowShortcut), /is not registered/);

      // Tried again meanwhile, and said no more.
      await new Promise((done) => setTimeout(done, 3500));
      await olix.testControl('shortcut-taken', { shortcut: windowShortcut, taken: false });
      await olix.waitForCalls((calls) =>
        calls.some(({ call, args }) => call === 'global-shortcut.register' && args.shortcuts.includes(windowShortcut)),
      );
      await page.waitForSelector(hint, { state: 'detached' });
      await waitFor(async () => (await tooltips()).at(-1) === null);
      await pressOn(olix, windowShortcut);
      await olix.waitForCalls((calls) => calls.some(({ call }) => call === 'window.show'));

      const lines = (await log()).split('\n');
      assert.equal(lines.filter((line) => line.endsWith(`[WARN] ${warning}`)).length, 1, lines.join('\n'));
      assert.ok(lines.some((line) => line.endsWith('[INFO] The shortcut Ctrl+Shift+V works now')), lines.join('\n'));
      assert.deepEqual(problems, []);
    } finally {
      await close();
    }
  });
});
