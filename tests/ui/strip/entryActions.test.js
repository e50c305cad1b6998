import { reactive } from 'vue';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useEntryActions } from '../../../ui/strip/composables/useEntryActions.js';
import { useKeys } from '../../../ui/strip/composables/useKeys.js';
import { useSettingsHold } from '../../../ui/strip/composables/useSettingsHold.js';
import { insertStatement, schemaStatements } from '../../../ui/strip/history.js';
import { buildHistoryQuery, toPageEntry } from '../../../ui/strip/historyQuery.js';
import { historyOver, searchBoxOver } from '../support/screenParts.js';
import { sqliteDatabase } from '../support/sqlite.js';

const entry = (type, more = {}) => ({ id: 1, type, text: 'plain words', addition: 'richer form', tag: 0, updates: 0, ...more });

// The clipboard's five writes, recorded; `failing` makes them reject.
function shellClipboard({ failing = false } = {}) {
  const written = [];
  const write =
    (name) =>
    async (...args) => {
      if (failing) {
        throw 'the clipboard is held by another program';
      }
      written.push([name, ...args]);
    };
  return {
    written,
    writeText: write('writeText'),
    writeHtmlAndText: write('writeHtmlAndText'),
    writeRtf: write('writeRtf'),
    writeFiles: write('writeFiles'),
    writeImageBase64: write('writeImageBase64'),
  };
}

function screenState(list = []) {
  const scrolled = [];
  return reactive({
    settings: { open: true, plainText: true },
    search: 'words',
    tag: 2,
    h: 0,
    offset: 20,
    refresh: 0,
    applications: ['Before'],
    list: Object.assign(list, { offset: 20 }),
    ref: { scrollTo: (to) => scrolled.push(to), scrolled },
  });
}

// The entry actions over the screen state: the settings, the history and the search box it holds.
const actionsOn = (state, more) =>
  useEntryActions({ settings: state.settings, history: historyOver(state), searchBox: searchBoxOver(state), ...more });

// The page's global object, and the events that reach it, in order.
function pageWindow(log) {
  const target = new EventTarget();
  for (const name of ['blur', 'olix:paste']) {
    target.addEventListener(name, () => log.push(name));
  }
  return target;
}

describe('pasteItem', () => {
  // [type, Shift, plainText, the write]: plainText changes nothing.
  it.each([
    ['T', false, true, ['writeText', '/a\n/b']],
    ['T', true, false, ['writeText', '/a\n/b']],
    ['C', false, false, ['writeText', '/a\n/b']],
    ['C', true, true, ['writeText', '/a\n/b']],
    ['L', false, true, ['writeText', '/a\n/b']],
    ['L', true, true, ['writeText', '/a\n/b']],
    ['I', false, true, ['writeImageBase64', 'richer form']],
    ['I', true, false, ['writeImageBase64', 'richer form']],
    ['H', false, true, ['writeHtmlAndText', 'richer form', '/a\n/b']],
    ['H', false, false, ['writeHtmlAndText', 'richer form', '/a\n/b']],
    ['H', true, false, ['writeText', '/a\n/b']],
    ['R', false, true, ['writeRtf', 'richer form', '/a\n/b']],
    ['R', true, true, ['writeText', '/a\n/b']],
    ['F', false, false, ['writeFiles', ['/a', '/b']]],
    ['F', true, true, ['writeText', '/a\n/b']],
  ])('%s with Shift %s and plainText %s', async (type, shiftKey, plainText, write) => {
    const clipboard = shellClipboard();
    const state = screenState([entry('T', { id: 7 }), entry(type, { id: 8, text: '/a\n/b' })]);
    state.settings.plainText = plainText;
    state.h = 1;
    const actions = actionsOn(state, { execute: async () => [], clipboard, target: pageWindow([]) });
    await actions.pasteItem({ shiftKey });
    expect(clipboard.written).toEqual([write]);
  });

  it('writes, resets the view, and then hands over the paste, in this order', async () => {
    const log = [];
    const clipboard = shellClipboard();
    clipboard.writeText = async (text) => {
      log.push(`write ${text}`);
    };
    const state = screenState([entry('T', { id: 7, text: 'first' }), entry('T', { id: 8, text: 'second' })]);
    state.h = 1;
    state.input = { blur: () => log.push('search box left') };
    const target = pageWindow(log);
    const actions = actionsOn(state, { execute: async () => [], clipboard, target });
    await actions.pasteItem({ key: 'Enter', shiftKey: false });
    // The highlight moving back to the first card takes the focus from the search box.
    expect(log).toEqual(['write second', 'search box left', 'blur', 'olix:paste']);
    // Ready for the next time: only the filter stays.
    expect(state).toMatchObject({ search: '', h: 0, offset: 0, tag: 2, settings: { open: false } });
    expect(state.ref.scrolled).toEqual([{ left: 0, behavior: 'instant' }]);
  });

  it('does nothing without an entry at the highlight, and stops at a failed write', async () => {
    const log = [];
    const state = screenState([entry('T')]);
    state.h = 4;
    let actions = actionsOn(state, {
      execute: async () => [],
      clipboard: shellClipboard(),
      target: pageWindow(log),
    });
    await actions.pasteItem({});
    state.h = 0;
    const warnings = [];
    actions = actionsOn(state, {
      execute: async () => [],
      clipboard: shellClipboard({ failing: true }),
      target: pageWindow(log),
      warn: (line) => warnings.push(line),
    });
    await actions.pasteItem({});
    expect(log).toEqual([]);
    expect(state).toMatchObject({ search: 'words', offset: 20, settings: { open: true } });
    expect(warnings).toEqual(['olix: the entry could not be put on the clipboard: the clipboard is held by another program']);
  });
});

describe('entry actions on a real database', () => {
  let db;
  let state;
  let actions;

  const page = async () => {
    const { query, params } = buildHistoryQuery({});
    return Object.assign((await db.execute(query, params)).map(toPageEntry), { offset: 0 });
  };
  const tags = async () => (await db.execute('SELECT text, tag FROM olix ORDER BY id')).map(([text, tag]) => `${text}:${tag}`);

  beforeEach(async () => {
    db = await sqliteDatabase();
    for (const statement of schemaStatements) {
      await db.execute(statement);
    }
    for (const [text, application] of [
      ['one', 'Editor'],
      ['two', "Bob's Notes"],
      ['three', 'Editor'],
    ]) {
      await db.execute(insertStatement, ['T', text, '', application, 'L']);
    }
    state = screenState(await page());
    actions = actionsOn(state, {
      execute: (query) => db.execute(query),
      clipboard: shellClipboard(),
      warn: () => {},
    });
  });
  afterEach(async () => {
    await db.remove();
  });

  it('deletes the entry at an index, or at the highlight, reloads the page and has its space given back', async () => {
    // All three came within one second: they keep their insertion order.
    const [first, second] = state.list.map(({ text }) => text);
    await actions.deleteItem(1);
    expect(state.refresh).toBe(1);
    expect((await db.execute('SELECT text FROM olix')).flat()).not.toContain(second);
    await actions.deleteItem();
    expect((await db.execute('SELECT text FROM olix')).flat()).not.toContain(first);
    expect(state.refresh).toBe(2);
    expect(state.givenBack).toBe(2);
    expect(state.h).toBe(0);
    // Past the end of the page: nothing is sent.
    await actions.deleteItem(5);
    expect(state.refresh).toBe(2);
    expect(state.givenBack).toBe(2);
  });

  it('bookmarks, clears the same bookmark again, and stores any digit', async () => {
    const index = state.list.findIndex(({ text }) => text === 'two');
    await actions.toggleTag(index);
    expect(await tags()).toEqual(['one:0', 'two:1', 'three:0']);
    state.list = await page();
    await actions.toggleTag(index, 1);
    expect(await tags()).toEqual(['one:0', 'two:0', 'three:0']);
    await actions.toggleTag(index, 7);
    expect(await tags()).toEqual(['one:0', 'two:7', 'three:0']);
    state.list = await page();
    await actions.toggleTag(index, 0);
    expect(await tags()).toEqual(['one:0', 'two:0', 'three:0']);
    expect(state.refresh).toBe(4);
  });

  it('keeps the page as it was when the database refuses', async () => {
    actions = actionsOn(state, {
      execute: async () => {
        throw 'database is locked';
      },
      clipboard: shellClipboard(),
      warn: () => {},
    });
    await actions.deleteItem(0);
    await actions.toggleTag(0, 2);
    await actions.refreshApplications();
    expect(state.refresh).toBe(0);
    expect(state.givenBack).toBeUndefined();
    expect(state.applications).toEqual(['Before']);
    expect(state.settings.open).toBe(false);
  });

  it('learns the application names on focus and closes the settings', async () => {
    await actions.refreshApplications();
    expect(state.settings.open).toBe(false);
    expect(state.applications).toEqual(['Editor', "Bob's Notes"]);
  });
});

describe('Settings... from the tray', () => {
  // The window, with the screen's own focus handler.
  function shownWindow() {
    const target = new EventTarget();
    const settings = reactive({ open: false });
    const hold = useSettingsHold(settings, target);
    const state = reactive({ settings, settingsHeld: hold.held, applications: [] });
    const actions = actionsOn(state, { hold, execute: async () => [], clipboard: shellClipboard(), target });
    useKeys({ settings, history: historyOver(state), searchBox: searchBoxOver(state), actions, window: target });
    const send = (...names) => names.forEach((name) => target.dispatchEvent(new Event(name)));
    return { state, hold, send };
  }

  it('keeps the settings open through every focus that the show brings, until the window loses the focus', () => {
    const { state, hold, send } = shownWindow();
    hold.openOverShow();
    expect(state.settings.open).toBe(true);
    // The web view reports one show as several focus events.
    send('focus', 'focus', 'focus');
    expect(state.settings.open).toBe(true);
    // Once the window has lost the focus, a focus closes them as always.
    send('blur', 'focus');
    expect(state.settings.open).toBe(false);
  });

  it('stops holding them once they are closed, or when the window loses the focus first', () => {
    let { state, hold, send } = shownWindow();
    hold.openOverShow();
    send('focus');
    state.settings.open = false;
    // Opened again from the screen, the next focus closes them.
    state.settings.open = true;
    send('focus');
    expect(state.settings.open).toBe(false);

    ({ state, hold, send } = shownWindow());
    hold.openOverShow();
    send('blur', 'focus');
    expect(state.settings.open).toBe(false);
    expect(state.settingsHeld).toBe(false);
  });
});
