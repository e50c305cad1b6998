// The settings: built-in defaults overlaid with what local storage keeps
// under "settings", which holds only what differs from the defaults.
import { toRaw, watch } from 'vue';

export const STORAGE_KEY = 'settings';

// Keep passwords and access tokens out of the history. Each line applies
// anywhere in the text. A line whose letters are all capitals (the first four)
// is matched with case, every other line without: a key written in capitals
// is only ever copied in capitals, and ignoring case would let "AKIA" and
// sixteen letters find a key inside any long base64 or prose. The same rule
// holds for the lines a user writes (capture.js, matchesCase).
export const excludedTokenPatterns = [
  'AKIA[0-9A-Z]{16}',
  'AWS_ACCESS_KEY_ID',
  'AZURE_.*_KEY',
  'GOOGLE_APPLICATION_CREDENTIALS',
  '(?:[0-9a-zA-Z]{3}_|github_pat_[0-9])[0-9a-zA-Z]{21}_[0-9a-zA-Z]{59}',
  'gho_[0-9a-zA-Z]{36}',
  'ghp_[0-9a-zA-Z]{36}',
  'ghr_[0-9a-zA-Z]{76}',
  'ghs_[0-9a-zA-Z]{36}',
  'ghu_[0-9a-zA-Z]{36}',
  'glpat-[0-9a-zA-Z_]{20}',
  'nf[pcoub]_[0-9a-zA-Z]{36}',
  'npm_[0-9a-zA-Z]{36}',
  'pul-[0-9a-f]{40}',
  'sk_live_[0-9a-zA-Z]{24}',
  'sk_test_[0-9a-zA-Z]{24}',
  'T[0-9a-zA-Z_]{8}/B[0-9a-zA-Z_]{8}/[0-9a-zA-Z_]{24}',
  'v1\\.[0-9a-f]{40}',
  'xoxb-[0-9]{11}-[0-9]{11}-[0-9a-zA-Z]{24}',
  'xoxp-[0-9]{11}-[0-9]{11}-[0-9a-zA-Z]{24}',
];

export const excludedApps = ['Keychain Access', 'Passwords', '1Password', 'LastPass'];

export const settingsDefaults = Object.freeze({
  open: false,
  autoUpdate: true,
  autoStart: true,
  tray: true,
  sound: true,
  animation: true,
  plainText: true,
  paste: true,
  shortcut: 'CommandOrControl+Shift+V',
  voice: 'CommandOrControl+Shift+X',
  categories: Object.freeze({ 1: true, 2: true, 3: true, 4: true, 5: true, 6: true, 7: true, 8: true }),
  maxTime: 10,
  maxSize: 10,
  excludeApps: excludedApps.join('\n'),
  excludeTexts: excludedTokenPatterns.join('\n'),
});

// The stored object, or {} when there is none or it is not a JSON object:
// the page never writes anything else, and start-up must not break on it.
export function readStoredSettings(storage = globalThis.localStorage) {
  let parsed;
  try {
    parsed = JSON.parse(storage?.getItem(STORAGE_KEY) ?? '{}');
  } catch {
    return {};
  }
  return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
}

// A copy of the defaults with stored values replacing them whole; keys only
// storage knows come after the defaults' own.
export function loadSettings(storage = globalThis.localStorage) {
  return { ...structuredClone({ ...settingsDefaults }), ...readStoredSettings(storage) };
}

// What differs from the defaults. An object is never the default object, so
// `categories` is always kept.
export function storedForm(settings, defaults = settingsDefaults) {
  const form = {};
  for (const [key, value] of Object.entries(toRaw(settings))) {
    if (value === undefined || (Object.hasOwn(defaults, key) && value === defaults[key])) {
      continue;
    }
    form[key] = value;
  }
  return form;
}

export function saveSettings(settings, storage = globalThis.localStorage) {
  storage.setItem(STORAGE_KEY, JSON.stringify(storedForm(settings)));
}

// Writes the stored form after every change, nested ones included; nothing
// before the first. Answers the function that stops watching.
export function persistSettings(settings, storage = globalThis.localStorage) {
  return watch(settings, () => saveSettings(settings, storage), { deep: true });
}
