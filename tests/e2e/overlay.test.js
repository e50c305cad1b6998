// The settings overlay of the built page against the headless shell: what it
// stores, the shortcuts it records as the shell registers them, and erasing
// the real SQLite history.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { countAppAnswers, startPage } from './olix.js';
import { waitFor } from './wait.js';

const token = `ghp_${'aB3'.repeat(12)}`;

const hasClass = async (locator, name) => (await locator.getAttribute('class')).split(/\s+/).includes(name);

describe('the settings overlay in the headless shell', () => {
  let olix;
  let page;
  let problems;
  let close;
  const consoleLines = [];

  const overlay = () => page.locator('[data-overlay="settings"]');
  const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('settings') ?? 'null'));
  const sql = (query, params) => page.evaluate((args) => window.__olixTest.invoke('execute', args), { query, params });
  const count = async () => Number((await sql('SELECT count(*) FROM olix'))[0][0]);
  const since = async (before, name) => (await olix.calls(name)).slice(before.length);
  // Waits until the calls named `name` after the earlier list `before` pass `found`, and answers them.
  const newCalls = (before, name, found = (calls) => calls.length > 0) =>
    olix.waitForCalls((all) => {
      const calls = all.filter(({ call }) => call === name).slice(before.length);
      return found(calls) && calls;
    });

  const setOpen = (open) => page.evaluate((value) => (window.__olixTest.settings().open = value), open);
  const shortcutButton = (label) => overlay().locator('label', { hasText: new RegExp(`^\\s*${label}`) }).locator('button');

  // The accelerator is registered with the shell once the setting holds it:
  // a press of it then reaches the page (a release changes nothing there).
  async function registered(accelerator) {
    await olix.waitForCalls((calls) =>
      calls.some(({ call, args }) => call === 'global-shortcut.register' && args.shortcuts.includes(accelerator)),
    );
    await olix.testControl('shortcut', { shortcut: accelerator, state: 'Released' });
  }

  async function waitForRow(text, timeout = 15000) {
    await waitFor(async () => Number((await sql('SELECT count(*) FROM olix WHERE text = ?', [text]))[0][0]) !== 0, {
      timeout,
      failure: () => `the history never held ${JSON.stringify(text)}`,
    });
  }
  const texts = async () => (await sql('SELECT text FROM olix ORDER BY id')).map(([text]) => text);

  before(async () => {
    ({ olix, page, problems, close } = await startPage({
      ready: () => window.__olixTest?.settings() && Array.isArray(window.__olixTest.screen().list),
      initScript: countAppAnswers,
      firstLoadOnly: true,
      what: 'start-up did not reach the desktop screen',
    }));
    page.on('console', (message) => consoleLines.push(message.text()));
    await olix.waitForCalls((calls) => calls.some(({ call }) => call === 'clipboard.start_monitor'));
  });

  after(async () => {
    await close?.();
  });

  beforeEach(async () => {
    await setOpen(true);
    await overlay().waitFor();
  });

  it('opens from the tray item, shows what it is, and closes again', async () => {
    await setOpen(false);
    await overlay().waitFor({ state: 'detached' });
    await olix.testControl('menu', { id: 'settings' });
    await overlay().waitFor();
    const { version, identifier } = await page.evaluate(() => ({ version: window.version, identifier: window.identifier }));
    assert.match(version, /^\d+\.\d+\.\d+/);
    assert.equal(await overlay().getByText(`Version: ${version}`).count(), 1);
    assert.equal(await overlay().getByText(`Identifier: ${identifier}`).count(), 1);
    assert.equal((await shortcutButton('Shortcut').textContent()).trim(), '⌘+⇧+V');
    assert.equal((await shortcutButton('Voice Shortcut').textContent()).trim(), '⌘+⇧+X');
    assert.equal((await stored()).open, true);

    await overlay().getByRole('button', { name: 'Close' }).click();
    await overlay().waitFor({ state: 'detached' });
    assert.equal('open' in (await stored()), false);

    // The overlay's own logo button flips it closed on the pointer press.
    await setOpen(true);
    await overlay().locator(`button[title="${identifier}"]`).click();
    await overlay().waitFor({ state: 'detached' });
  });

  it('stores the switches and the category toggles', async () => {
    const calls = await olix.calls('tray.set_visible');
    // A click on the label acts on its check box.
    await overlay().getByText('Play Sound Effects').click();
    await overlay().getByLabel('Icon in Menu Bar').uncheck();
    await overlay().getByLabel('Animation Effects').uncheck();
    await overlay().getByLabel('Animation Effects').check();
    await overlay().locator('[data-category="4"]').click();
    await overlay().locator('[data-category="7"]').click();
    await overlay().locator('[data-category="7"]').click();

    const settings = await stored();
    assert.deepEqual(
      { sound: settings.sound, tray: settings.tray, animation: settings.animation, autoStart: settings.autoStart },
      { sound: false, tray: false, animation: undefined, autoStart: undefined },
    );
    assert.deepEqual(settings.categories, { 1: true, 2: true, 3: true, 4: false, 5: true, 6: true, 7: true, 8: true });
    assert.equal(await overlay().getByLabel('Play Sound Effects').isChecked(), false);
    assert.equal(await overlay().locator('[data-category="4"]').getAttribute('aria-pressed'), 'false');
    assert.equal(await hasClass(overlay().locator('[data-category="4"]'), 'bg-gray-900'), false);
    assert.equal(await hasClass(overlay().locator('[data-category="5"]'), 'bg-gray-900'), true);
    // The tray follows its setting.
    await newCalls(calls, 'tray.set_visible', (after) => after.some(({ args }) => args.visible === false));

    await overlay().getByText('Play Sound Effects').click();
    await overlay().getByLabel('Icon in Menu Bar').check();
    await overlay().locator('[data-category="4"]').click();
    assert.deepEqual(await stored(), {
      open: true,
      categories: { 1: true, 2: true, 3: true, 4: true, 5: true, 6: true, 7: true, 8: true },
    });
  });

  it('keeps excluded applications out, and a cleared text list excludes nothing', async () => {
    const apps = overlay().getByLabel('Exclude Applications');
    await apps.fill('');
    await apps.pressSequentially('Notes');
    assert.equal((await stored()).excludeApps, 'Notes');
    const textsBox = overlay().getByLabel('Exclude Texts');
    await textsBox.fill('');
    assert.equal((await stored()).excludeTexts, '');
    assert.match(await textsBox.getAttribute('placeholder'), /^AKIA\[0-9A-Z\]\{16\}\n/);

    const answers = await page.evaluate(() => window.__appAnswers);
    await olix.testControl('foreground', { name: 'Notes' });
    await olix.testControl('clipboard', { text: 'typed in notes' });
    // Notes stays in front until the capture has asked.
    await page.waitForFunction((before) => window.__appAnswers > before, answers);
    await olix.testControl('foreground', { name: 'Terminal' });
    await olix.testControl('clipboard', { text: `export GITHUB_TOKEN=${token}` });
    await olix.testControl('clipboard', { text: 'overlay marker' });
    await waitForRow('overlay marker');
    const history = await texts();
    assert.equal(history.includes('typed in notes'), false);
    assert.equal(history.includes(`export GITHUB_TOKEN=${token}`), true);

    // Back to the defaults: both entries leave storage.
    await apps.fill('');
    await apps.fill(await apps.getAttribute('placeholder'));
    await textsBox.fill(await textsBox.getAttribute('placeholder'));
    const settings = await stored();
    assert.equal('excludeApps' in settings || 'excludeTexts' in settings, false);
  });

  it('records shortcuts the shell registers, one capture at a time', async () => {
    const before = await olix.calls('global-shortcut.register');
    await shortcutButton('Shortcut').click();
    await page.keyboard.down('Control');
    await page.keyboard.down('Shift');
    await page.keyboard.press('KeyK');
    await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
    assert.equal((await stored()).shortcut, 'CommandOrControl+Shift+K');
    assert.equal((await shortcutButton('Shortcut').textContent()).trim(), '⌘+⇧+K');
    await registered('CommandOrControl+Shift+K');

    // A typed "!" has no name in the shell: the digit key stands for it.
    await shortcutButton('Shortcut').click();
    await page.keyboard.press('Control+Shift+Digit1');
    assert.equal((await stored()).shortcut, 'CommandOrControl+Shift+Digit1');
    await registered('CommandOrControl+Shift+Digit1');

    // Letting go of the modifier first ends the capture without a change.
    await shortcutButton('Shortcut').click();
    await page.keyboard.down('Control');
    await page.keyboard.up('Control');
    await page.keyboard.press('Control+KeyJ');
    assert.equal((await stored()).shortcut, 'CommandOrControl+Shift+Digit1');

    // The later capture ends the earlier one. The space bar does not click the
    // button again, so nothing waits for a further key afterwards.
    await shortcutButton('Shortcut').click();
    await shortcutButton('Voice Shortcut').click();
    await page.keyboard.press('Alt+Space');
    await page.keyboard.press('Control+KeyL');
    const settings = await stored();
    assert.deepEqual([settings.shortcut, settings.voice], ['CommandOrControl+Shift+Digit1', 'Option+Space']);
    assert.equal((await shortcutButton('Voice Shortcut').textContent()).trim(), '⌥+␣');
    await newCalls(before, 'global-shortcut.register', (after) =>
      after.some(({ args }) => args.shortcuts.includes('Option+Space')),
    );
    // Each shortcut replaced its predecessor.
    const unregistered = (await olix.calls('global-shortcut.unregister')).flatMap(({ args }) => args.shortcuts);
    for (const old of ['CommandOrControl+Shift+V', 'CommandOrControl+Shift+K', 'CommandOrControl+Shift+X']) {
      assert.ok(unregistered.includes(old), `${old} is still registered: ${unregistered}`);
    }
  });

  it('opens the feedback mail', async () => {
    const before = await olix.calls('shell.open');
    const feedback = await page.evaluate(() => window.feedback);
    await overlay().getByText('Send feedback').click();
    const opened = await newCalls(before, 'shell.open');
    assert.deepEqual(
      opened.map(({ args }) => args.path),
      [feedback],
    );
    assert.match(feedback, /^mailto:feedback@olix\.app\?subject=/);
  });

  it('offline, "Send feedback" says where to write, under the link, and in the log', async () => {
    const before = await olix.calls('shell.open');
    await page.evaluate(() => Object.defineProperty(navigator, 'onLine', { get: () => false, configurable: true }));
    try {
      await overlay().getByText('Send feedback').click();
      const note = overlay().locator('[data-feedback-note]');
      await note.waitFor();
      assert.equal((await note.textContent()).trim(), 'Offline: write to feedback@olix.app once you are online');
      const line = '[webview][INFO] Send feedback: offline, so the mail to feedback@olix.app is not opened\n';
      const log = join(olix.home, 'state', 'app.olix.desktop', 'logs', 'Olix.log');
      await waitFor(async () => (await readFile(log, 'utf8')).includes(line), { failure: () => 'the log never said why' });
      assert.deepEqual(await since(before, 'shell.open'), []);
    } finally {
      await page.evaluate(() => delete navigator.onLine);
    }
  });

  it('erases the history only after the confirmation', async () => {
    for (const text of ['first to erase', 'second to erase']) {
      await sql("INSERT INTO olix (type, text, addition, application, device) VALUES ('T', ?, '', 'Terminal', 'L')", [text]);
    }
    const rows = await count();
    assert.ok(rows >= 2);
    const erase = overlay().getByRole('button', { name: 'Erase History', includeHidden: true });
    assert.equal(await erase.isVisible(), false);
    const writes = await olix.calls('clipboard.write');
    const questions = [];
    const refresh = await page.evaluate(() => window.__olixTest.screen().refresh);

    const answer = (accept) =>
      page.once('dialog', (dialog) => {
        questions.push([dialog.type(), dialog.message()]);
        return accept ? dialog.accept() : dialog.dismiss();
      });
    answer(false);
    await erase.dispatchEvent('click');
    assert.equal(await count(), rows);
    assert.equal(await page.evaluate(() => window.__olixTest.screen().refresh), refresh);
    assert.deepEqual(await since(writes, 'clipboard.write'), []);

    answer(true);
    await erase.dispatchEvent('click');
    await page.waitForFunction((before) => window.__olixTest.screen().refresh > before, refresh);
    assert.equal(await count(), 0);
    assert.deepEqual(
      (await since(writes, 'clipboard.write')).map(({ args }) => args),
      [{ text: '' }],
    );
    assert.deepEqual(questions, [
      ['confirm', 'Are you sure you want to erase all history?'],
      ['confirm', 'Are you sure you want to erase all history?'],
    ]);
    await page.waitForFunction(() => window.__olixTest.screen().list.length === 0);
  });

  it('logs nothing of what was copied, and no errors', () => {
    assert.deepEqual(consoleLines.filter((line) => /ghp_|typed in notes|to erase/.test(line)), []);
    // Chromium asks for a site icon, which the page does not have.
    assert.deepEqual(problems.filter((line) => !/status of 404/.test(line)), []);
  });
});
