// Node 18 has File only in node:buffer, not as a global.
import { File } from 'node:buffer';
import { createSSRApp, reactive } from 'vue';
import { renderToString } from 'vue/server-renderer';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import SettingsOverlay from '../../../ui/strip/components/SettingsOverlay.vue';
import { historyKey } from '../../../ui/strip/composables/useHistory.js';
import { settingsKey } from '../../../ui/strip/composables/useSettings.js';
import { shortcutNoticesKey } from '../../../ui/strip/composables/useShortcutNotices.js';
import { eraseStatements } from '../../../ui/strip/history.js';
import { eraseHistory, eraseQuestion, flipCategory, historyFileType, importHistory } from '../../../ui/strip/overlayActions.js';
import { loadSettings } from '../../../ui/strip/settings.js';
import { historyOver } from '../support/screenParts.js';

const noStorage = { getItem: () => null };

describe('category toggles', () => {
  it('flip their own category only, and back', () => {
    const settings = reactive(loadSettings(noStorage));
    flipCategory(settings, '5');
    expect(settings.categories).toEqual({ 1: true, 2: true, 3: true, 4: true, 5: false, 6: true, 7: true, 8: true });
    flipCategory(settings, '5');
    expect(settings.categories[5]).toBe(true);
  });

  it('turn on a category that a stored object lacks', () => {
    const settings = reactive(loadSettings({ getItem: () => '{"categories":{"1":true,"2":false}}' }));
    flipCategory(settings, '4');
    flipCategory(settings, '2');
    expect(settings.categories).toEqual({ 1: true, 2: true, 4: true });
  });
});

// The overlay as the page renders it for these settings.
// hints: what the shortcut notices say beside each shortcut.
async function rendered(stored, hints = { shortcut: null, voice: null }) {
  const state = reactive({ settings: reactive(loadSettings({ getItem: () => JSON.stringify(stored) })), refresh: 0 });
  const app = createSSRApp(SettingsOverlay);
  app.provide('state', state);
  app.provide(settingsKey, state.settings);
  app.provide(historyKey, historyOver(state));
  app.provide(shortcutNoticesKey, { hints });
  return renderToString(app);
}

describe('the overlay shows the settings', () => {
  const globals = { version: '0.3.2', identifier: 'host|linux|x86_64|12' };
  beforeEach(() => Object.assign(globalThis, globals));
  afterEach(() => Object.keys(globals).forEach((name) => delete globalThis[name]));

  it('marks the categories that are on, checks the switches, labels the shortcuts', async () => {
    const html = await rendered({
      categories: { 1: true, 2: false, 3: true, 5: true, 6: true, 7: true, 8: true },
      sound: false,
      shortcut: 'Option+Space',
    });
    const on = [...html.matchAll(/<button[^>]*class="([^"]*)"[^>]*data-category="(\d)"/g)].map(([, classes, key]) => [
      key,
      classes.split(' ').includes('bg-gray-900'),
    ]);
    expect(on).toEqual([
      ['1', true],
      ['2', false],
      ['3', true],
      ['4', false],
      ['5', true],
      ['6', true],
      ['7', true],
      ['8', true],
    ]);
    const boxes = [...html.matchAll(/(Open at Login|Icon in Menu Bar|Play Sound Effects|Animation Effects) <input([^>]*)>/g)];
    expect(boxes.map(([, label, input]) => [label, / checked/.test(input)])).toEqual([
      ['Open at Login', true],
      ['Icon in Menu Bar', true],
      ['Play Sound Effects', false],
      ['Animation Effects', true],
    ]);
    expect(html).toContain('⌥+␣');
    expect(html).toContain('⌘+⇧+X');
    expect(html).toContain('Version: 0.3.2');
    expect(html).toContain('Identifier: host|linux|x86_64|12');
    expect(html).not.toContain('data-shortcut-hint');
  });

  it('says beside a shortcut why it is not in force, right under that shortcut', async () => {
    const html = await rendered({}, { shortcut: null, voice: 'Taken by another program: Olix takes it once it is free' });
    const voiceRow = html.indexOf('Voice Shortcut');
    const hint = html.search(/<p[^>]*data-shortcut-hint="voice"[^>]*>\s*Taken by another program: Olix takes it once it is free\s*<\/p>/);
    expect(voiceRow).toBeGreaterThan(0);
    expect(hint).toBeGreaterThan(voiceRow);
    expect(html.indexOf('Version:')).toBeGreaterThan(hint);
    expect(html).not.toContain('data-shortcut-hint="shortcut"');
  });
});

describe('eraseHistory', () => {
  // The steps of one erase, in the order they ran.
  function steps({ accept = true, clipboardFails = false, statementFails = false } = {}) {
    const log = [];
    return {
      log,
      confirm: (question) => {
        log.push(['confirm', question]);
        return accept;
      },
      clearClipboard: async () => {
        log.push(['clipboard']);
        if (clipboardFails) {
          throw 'write_text: the clipboard is gone';
        }
      },
      execute: async (query) => {
        log.push(['execute', query]);
        if (statementFails) {
          throw 'database is locked';
        }
      },
      warn: (message) => log.push(['warn', message]),
    };
  }

  it('after the confirmation empties the clipboard, erases, has the history queried again and its space given back', async () => {
    const state = { refresh: 3 };
    const done = steps();
    expect(await eraseHistory(historyOver(state), done)).toBe(true);
    expect(done.log).toEqual([
      ['confirm', eraseQuestion],
      ['clipboard'],
      ...eraseStatements.map((statement) => ['execute', statement]),
    ]);
    expect(eraseStatements).toContain('DELETE FROM olix');
    expect(state.refresh).toBe(4);
    expect(state.givenBack).toBe(1);
  });

  it.each([
    [{ accept: false }, [['confirm', eraseQuestion]]],
    [
      { clipboardFails: true },
      [
        ['confirm', eraseQuestion],
        ['clipboard'],
        ['warn', 'olix: the history was not erased: write_text: the clipboard is gone'],
      ],
    ],
    [
      { statementFails: true },
      [
        ['confirm', eraseQuestion],
        ['clipboard'],
        ['execute', eraseStatements[0]],
        ['warn', 'olix: the history was not erased: database is locked'],
      ],
    ],
  ])('stops where %o', async (how, expected) => {
    const state = { refresh: 3 };
    const done = steps(how);
    expect(await eraseHistory(historyOver(state), done)).toBe(false);
    expect(done.log).toEqual(expected);
    expect(state.refresh).toBe(3);
    expect(state.givenBack).toBeUndefined();
  });
});

describe('importHistory', () => {
  it('names the chosen file and its size, never its content', async () => {
    const lines = [];
    const asked = [];
    const file = new File(['SQLite format 3\0 copied password hunter2'], 'olix.db', { type: historyFileType });
    await importHistory({
      choose: async (type) => {
        asked.push(type);
        return file;
      },
      log: (...parts) => lines.push(parts.join(' ')),
    });
    expect(asked).toEqual(['application/vnd.sqlite3']);
    expect(lines).toEqual([`olix: chosen for import, not imported: olix.db (${file.size} bytes)`]);
  });

  it('says nothing when no file is chosen', async () => {
    const lines = [];
    await importHistory({ choose: async () => null, log: (line) => lines.push(line) });
    expect(lines).toEqual([]);
  });
});
