import { reactive } from 'vue';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useVoice } from '../../../ui/strip/composables/useVoice.js';
import { startDesktopServices } from '../../../ui/strip/services.js';
import { settingsDefaults } from '../../../ui/strip/settings.js';

// Every shell function the services use, logging into one list.
function fakeDesktop({ loginStart = false, loginStartFails = false } = {}) {
  const calls = [];
  const handlers = new Map();
  const log = (name, value = null) => async (...args) => {
    calls.push(args.length ? [name, ...args] : name);
    return value;
  };
  const shell = {
    globalShortcut: {
      register: async (accelerator, handler) => {
        calls.push(['register', accelerator]);
        handlers.set(accelerator, handler);
        return { close() {} };
      },
      unregister: log('unregister'),
    },
    autostart: {
      isEnabled: async () => {
        calls.push('is_enabled');
        if (loginStartFails) {
          throw 'no home directory for the autostart entry';
        }
        return loginStart;
      },
      enable: log('enable'),
      disable: log('disable'),
    },
    updater: { check: log('check'), relaunch: log('relaunch') },
    report: (line) => calls.push(['report', line]),
    voice: {
      startRecording: log('start_recording'),
      stopRecording: log('stop_recording', ''),
      paste: log('olixa'),
      log: async () => {},
      clipboard: {},
    },
  };
  const settings = reactive({ ...settingsDefaults });
  const voice = useVoice({
    settings,
    tray: { setIcon: log('set_icon') },
    icons: { idle: 'idle', active: 'active' },
    shell: shell.voice,
  });
  const context = { settings, dock: { toggleWindow: log('toggleWindow') }, voice };
  const press = (accelerator) => handlers.get(accelerator)({ shortcut: accelerator, id: 1, state: 'Pressed' });
  return { shell, context, calls, press };
}

describe('desktop services at start-up', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('bind the window shortcut, wait, reconcile start at login, check for updates, bind the voice shortcut', async () => {
    const desktop = fakeDesktop();
    const started = startDesktopServices(desktop.context, desktop.shell);
    await vi.advanceTimersByTimeAsync(499);
    expect(desktop.calls).toEqual([['register', 'CommandOrControl+Shift+V']]);
    await vi.advanceTimersByTimeAsync(1);
    await started;
    expect(desktop.calls).toEqual([
      ['register', 'CommandOrControl+Shift+V'],
      'is_enabled',
      'enable',
      'check',
      ['register', 'CommandOrControl+Shift+X'],
    ]);

    // The window shortcut toggles the window; the voice shortcut records.
    desktop.calls.length = 0;
    desktop.press('CommandOrControl+Shift+V');
    desktop.press('CommandOrControl+Shift+X');
    await vi.advanceTimersByTimeAsync(0);
    expect(desktop.calls).toEqual(['toggleWindow', ['set_icon', 'active'], ['start_recording', 'parakeet']]);

    // And the next check comes an hour after the first.
    desktop.calls.length = 0;
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(desktop.calls).toEqual(['check']);
  });

  it.each([
    [true, false, ['enable']],
    [false, true, ['disable']],
    [true, true, []],
    [false, false, []],
  ])('with autoStart %s and start at login enabled = %s, calls %j', async (autoStart, loginStart, change) => {
    const desktop = fakeDesktop({ loginStart });
    desktop.context.settings.autoStart = autoStart;
    const started = startDesktopServices(desktop.context, desktop.shell);
    await vi.advanceTimersByTimeAsync(500);
    await started;
    expect(desktop.calls.filter((call) => ['enable', 'disable'].includes(call))).toEqual(change);
  });

  it('reports a refused question about start at login in one line and starts the rest', async () => {
    const desktop = fakeDesktop({ loginStartFails: true });
    const started = startDesktopServices(desktop.context, desktop.shell);
    await vi.advanceTimersByTimeAsync(500);
    await started;
    expect(desktop.calls.slice(0, 4)).toEqual([
      ['register', 'CommandOrControl+Shift+V'],
      'is_enabled',
      ['report', 'olix: start-up: start at login failed: no home directory for the autostart entry'],
      'check',
    ]);
    expect(desktop.calls).toContainEqual(['register', 'CommandOrControl+Shift+X']);
  });
});
