// The desktop settings: the defaults overlaid with what local storage keeps,
// written back after every change. The overlay's controls and the keys change
// them; the rest of the page reads them.
import { reactive } from 'vue';
import { loadSettings, persistSettings } from '../settings.js';

// Under this key in the desktop app, for its components to inject.
export const settingsKey = Symbol('settings');

export function useSettings(storage = globalThis.localStorage) {
  const settings = reactive(loadSettings(storage));
  persistSettings(settings, storage);
  return settings;
}
