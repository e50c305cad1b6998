// The desktop screen's state, created by its setup in this order.
import { reactive, watch } from 'vue';
import { loadSettings, persistSettings } from './settings.js';

// The screen's later parts: the history database, the clipboard monitor with
// its capture, and the rest (page query, key handling). These do nothing; the
// page passes the real ones (historyParts), tests their own.
export const desktopHooks = {
  openDatabase: (_state) => {},
  startClipboard: (_state) => {},
  afterSetup: (_state) => {},
};

export function setUpDesktopState(state, storage = globalThis.localStorage, hooks = desktopHooks) {
  state.settings = reactive(loadSettings(storage));
  Object.assign(state, {
    input: undefined,
    status: 'ON',
    search: '',
    tag: 0,
    h: 0,
    list: Object.assign([], { offset: 0 }),
    count: 0,
    offset: undefined,
    applications: [],
    refresh: 0,
    // Set while the tray's "Settings..." keeps the settings open through the show's focus.
    settingsHeld: false,
    // What keeps copies from being saved, told in place of the list; null when nothing.
    problem: null,
  });
  hooks.openDatabase(state);
  hooks.startClipboard(state);

  // The search box reports its focus once it is rendered.
  watch(
    () => state.input,
    (input) => {
      input?.addEventListener('focus', () => (state.status = 'ON'));
      input?.addEventListener('blur', () => (state.status = 'OFF'));
    },
  );
  persistSettings(state.settings, storage);
  hooks.afterSetup(state);
}
