// The desktop screen's state, created by its setup in this order.
import { watch } from 'vue';

// The screen's later parts: the history database, the clipboard monitor with
// its capture, and the rest (page query, key handling). These do nothing; the
// page passes the real ones (historyParts), tests their own. Each gets the
// state and the settings.
export const desktopHooks = {
  openDatabase: (_state, _settings) => {},
  startClipboard: (_state, _settings) => {},
  afterSetup: (_state, _settings) => {},
};

export function setUpDesktopState(state, settings, hooks = desktopHooks) {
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
    // What keeps copies from being saved, told in place of the list; null when nothing.
    problem: null,
  });
  hooks.openDatabase(state, settings);
  hooks.startClipboard(state, settings);

  // The search box reports its focus once it is rendered.
  watch(
    () => state.input,
    (input) => {
      input?.addEventListener('focus', () => (state.status = 'ON'));
      input?.addEventListener('blur', () => (state.status = 'OFF'));
    },
  );
  hooks.afterSetup(state, settings);
}
