import { nextTick, reactive } from 'vue';
import { describe, expect, it } from 'vitest';
import {
  excludedTokenPatterns,
  loadSettings,
  persistSettings,
  readStoredSettings,
  settingsDefaults,
} from '../../../ui/strip/settings.js';
import { exclusionPatterns } from '../../../ui/strip/capture.js';
import { useHistory } from '../../../ui/strip/composables/useHistory.js';
import { useSearchBox } from '../../../ui/strip/composables/useSearchBox.js';
import { useSettings } from '../../../ui/strip/composables/useSettings.js';
import { desktopView } from '../../../ui/testHook.js';

// Local storage as the web view keeps it: texts under keys.
function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    stored: () => (items.has('settings') ? JSON.parse(items.get('settings')) : undefined),
  };
}

const allCategories = { 1: true, 2: true, 3: true, 4: true, 5: true, 6: true, 7: true, 8: true };

// Settings as the screen keeps them, written back on every change.
function persisted(storage) {
  const settings = reactive(loadSettings(storage));
  persistSettings(settings, storage);
  return settings;
}

describe('stored settings', () => {
  it('a fresh profile stores nothing until the first change', async () => {
    const storage = memoryStorage();
    const settings = persisted(storage);
    await nextTick();
    expect(storage.stored()).toBeUndefined();
    settings.sound = false;
    await nextTick();
    expect(storage.getItem('settings')).toBe(
      '{"sound":false,"categories":{"1":true,"2":true,"3":true,"4":true,"5":true,"6":true,"7":true,"8":true}}',
    );
  });

  it('a value back at its default leaves storage; categories stay', async () => {
    const storage = memoryStorage();
    const settings = persisted(storage);
    settings.open = true;
    await nextTick();
    expect(storage.stored()).toEqual({ open: true, categories: allCategories });
    settings.open = false;
    await nextTick();
    expect(storage.stored()).toEqual({ categories: allCategories });
  });

  it('writes after a nested change, and never changes the defaults', async () => {
    const storage = memoryStorage();
    const settings = persisted(storage);
    settings.categories[5] = false;
    await nextTick();
    expect(storage.stored().categories[5]).toBe(false);
    expect(settingsDefaults.categories[5]).toBe(true);
    expect(loadSettings(memoryStorage()).categories[5]).toBe(true);
  });

  it('keeps keys it does not know, after the known ones, and writes them back', async () => {
    const storage = memoryStorage({ settings: '{"later":"kept","tray":false,"voice_model":"small"}' });
    const settings = persisted(storage);
    expect(settings.tray).toBe(false);
    expect(Object.keys(settings).slice(-2)).toEqual(['later', 'voice_model']);
    settings.animation = false;
    await nextTick();
    expect(storage.getItem('settings')).toBe(
      JSON.stringify({
        tray: false,
        animation: false,
        categories: allCategories,
        later: 'kept',
        voice_model: 'small',
      }),
    );
  });

  it('a stored categories object replaces the default one whole', () => {
    const settings = loadSettings(memoryStorage({ settings: '{"categories":{"1":true}}' }));
    expect(settings.categories).toEqual({ 1: true });
  });

  it.each([
    ['absent', undefined],
    ['bad JSON', '{"sound":'],
    ['an array', '[1,2]'],
    ['a number', '42'],
    ['null', 'null'],
    ['a text', '"sound"'],
  ])('storage holding %s reads as {}', (_name, text) => {
    const storage = memoryStorage(text === undefined ? {} : { settings: text });
    expect(readStoredSettings(storage)).toEqual({});
    expect(loadSettings(storage)).toEqual({ ...settingsDefaults, categories: allCategories });
  });
});

describe('desktop state', () => {
  it('starts with the settings and the initial values', () => {
    const settings = useSettings(memoryStorage({ settings: '{"sound":false}' }));
    // A shell that never answers: the values before any answer.
    const waiting = () => new Promise(() => {});
    const history = useHistory({ settings, invoke: waiting, clipboard: { onClipboardChange: waiting } });
    const state = desktopView({ history, status: useSearchBox().status });
    expect(settings.sound).toBe(false);
    expect(state).toMatchObject({ status: 'ON', search: '', tag: 0, h: 0, refresh: 0, applications: [] });
    expect(state.list).toHaveLength(0);
    expect(state.list.offset).toBe(0);
    expect(state.offset).toBeUndefined();
  });
});

describe('excluded texts', () => {
  const alnum = (n) => 'aB3'.repeat(n).slice(0, n);
  const hex = (n) => '0f9a'.repeat(n).slice(0, n);
  const digits = (n) => '1234567890'.repeat(2).slice(0, n);

  // One text each must catch, one near miss each must let through.
  const cases = [
    ['cloud access key id', `key=AKIA${alnum(16).toUpperCase()}`, `AKIA${alnum(15)}`],
    ['its variable', 'export AWS_ACCESS_KEY_ID=x', 'AWS_ACCESS_KEY'],
    ['cloud key variable', 'AZURE_STORAGE_ACCOUNT_KEY=abc', 'AZURE_KEYVAULT'],
    ['service account variable', 'GOOGLE_APPLICATION_CREDENTIALS=/k.json', 'GOOGLE_APPLICATION'],
    ['long access token', `github_pat_1${alnum(21)}_${alnum(59)}`, `github_pat_1${alnum(21)}_${alnum(58)}`],
    ['oauth token', `gho_${alnum(36)}`, `gho_${alnum(35)}`],
    ['classic token', `ghp_${alnum(36)}`, `ghp-${alnum(36)}`],
    ['refresh token', `ghr_${alnum(76)}`, `ghr_${alnum(75)}`],
    ['server token', `ghs_${alnum(36)}`, `ghs_${alnum(20)}-${alnum(16)}`],
    ['user token', `ghu_${alnum(36)}`, `ghx_${alnum(36)}`],
    ['lab token', `glpat-${alnum(10)}_${alnum(9)}`, `glpat-${alnum(19)}`],
    ['hosting token', `nfc_${alnum(36)}`, `nfx_${alnum(36)}`],
    ['package token', `npm_${alnum(36)}`, `npm_${alnum(35)}`],
    ['infrastructure token', `pul-${hex(40)}`, `pul-${hex(39)}g`],
    ['live payment key', `sk_live_${alnum(24)}`, `sk_live_${alnum(23)}`],
    ['test payment key', `sk_test_${alnum(24)}`, `sk_tset_${alnum(24)}`],
    ['chat webhook', `/services/T${alnum(8)}/B${alnum(8)}/${alnum(24)}`, `/services/T${alnum(8)}/B${alnum(8)}/${alnum(23)}`],
    ['version-1 token', `v1.${hex(40)}`, `v2.${hex(40)}`],
    ['chat bot token', `xoxb-${digits(11)}-${digits(11)}-${alnum(24)}`, `xoxb-${digits(10)}-${digits(11)}-${alnum(24)}`],
    ['chat user token', `xoxp-${digits(11)}-${digits(11)}-${alnum(24)}`, `xoxq-${digits(11)}-${digits(11)}-${alnum(24)}`],
  ];

  it('are the twenty default patterns, one a line', () => {
    expect(excludedTokenPatterns).toHaveLength(cases.length);
    expect(settingsDefaults.excludeTexts.split('\n')).toEqual(excludedTokenPatterns);
    expect(settingsDefaults.excludeApps.split('\n')).toEqual(['Keychain Access', 'Passwords', '1Password', 'LastPass']);
  });

  // The first four name upper-case keys and variables and match with case;
  // the others ignore it.
  it.each(cases.map((entry, index) => [index + 1, ...entry]))('#%i %s', (index, _name, caught, passed) => {
    const line = excludedTokenPatterns[index - 1];
    const { text } = exclusionPatterns({ excludeTexts: line }, { warn: () => {} });
    expect(text.test(caught)).toBe(true);
    expect(text.test(`some text around ${caught} it`)).toBe(true);
    expect(text.test(caught.toLowerCase())).toBe(index > 4);
    expect(text.test(passed)).toBe(false);
  });
});
