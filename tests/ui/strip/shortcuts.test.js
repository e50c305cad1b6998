import { nextTick, reactive } from 'vue';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useShortcutNotices } from '../../../ui/strip/composables/useShortcutNotices.js';
import { RETRY_MS, bindShortcut, windowShortcutHandler } from '../../../ui/strip/shortcuts.js';

// A global-shortcut facility that records calls and keeps what is registered;
// accelerators in `taken` cannot be registered, nor those in `invalid`.
function fakeFacility({ taken = [], invalid = [] } = {}) {
  const calls = [];
  const registered = new Map();
  const closed = [];
  return {
    calls,
    registered,
    closed,
    async register(accelerator, handler) {
      calls.push(['register', accelerator]);
      // As slow as a round trip to the shell, so that quick changes could overlap.
      await new Promise((done) => setTimeout(done, 10));
      if (taken.includes(accelerator) || registered.has(accelerator)) {
        throw `the shortcut \`${accelerator}\` is taken by another program`;
      }
      if (invalid.includes(accelerator)) {
        throw `invalid accelerator \`${accelerator}\`: unknown key`;
      }
      registered.set(accelerator, handler);
      return { close: () => closed.push(accelerator) };
    },
    async unregister(accelerator) {
      calls.push(['unregister', accelerator]);
      await new Promise((done) => setTimeout(done, 10));
      registered.delete(accelerator);
    },
    press(accelerator) {
      registered.get(accelerator)?.({ shortcut: accelerator, id: 1, state: 'Pressed' });
    },
  };
}

const settle = () => vi.advanceTimersByTimeAsync(100);

describe('bindShortcut', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('registers at once, then on each change registers the new accelerator before letting go of the old', async () => {
    const settings = reactive({ shortcut: 'CommandOrControl+Shift+V' });
    const facility = fakeFacility();
    const handler = vi.fn();
    bindShortcut(settings, 'shortcut', handler, facility);
    await settle();
    expect(facility.calls).toEqual([['register', 'CommandOrControl+Shift+V']]);

    settings.shortcut = 'Option+Shift+C';
    await settle();
    expect(facility.calls.slice(1)).toEqual([
      ['register', 'Option+Shift+C'],
      ['unregister', 'CommandOrControl+Shift+V'],
    ]);
    expect(facility.closed).toEqual(['CommandOrControl+Shift+V']);

    // Only the new one reaches the handler.
    facility.press('CommandOrControl+Shift+V');
    facility.press('Option+Shift+C');
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler).toHaveBeenCalledWith({ shortcut: 'Option+Shift+C', id: 1, state: 'Pressed' });
  });

  it('a failed registration keeps the old one, and the next change lets go of the old one', async () => {
    const settings = reactive({ voice: 'CommandOrControl+Shift+X' });
    const facility = fakeFacility({ taken: ['Shift+F1'] });
    bindShortcut(settings, 'voice', () => {}, facility);
    await settle();

    settings.voice = 'Shift+F1';
    await settle();
    expect([...facility.registered.keys()]).toEqual(['CommandOrControl+Shift+X']);
    expect(facility.calls.at(-1)).toEqual(['register', 'Shift+F1']);
    expect(settings.voice).toBe('Shift+F1');

    settings.voice = 'Shift+F2';
    await settle();
    expect(facility.calls.slice(-2)).toEqual([
      ['register', 'Shift+F2'],
      ['unregister', 'CommandOrControl+Shift+X'],
    ]);
    expect([...facility.registered.keys()]).toEqual(['Shift+F2']);
  });

  it('quick changes are applied one after the other and leave only the last registered', async () => {
    const settings = reactive({ shortcut: 'A' });
    const facility = fakeFacility();
    bindShortcut(settings, 'shortcut', () => {}, facility);
    settings.shortcut = 'Shift+B';
    await nextTick();
    settings.shortcut = 'Shift+C';
    await settle();
    expect(facility.calls).toEqual([
      ['register', 'A'],
      ['register', 'Shift+B'],
      ['unregister', 'A'],
      ['register', 'Shift+C'],
      ['unregister', 'Shift+B'],
    ]);
    expect([...facility.registered.keys()]).toEqual(['Shift+C']);
  });

  it('a change back to the accelerator in force does nothing', async () => {
    const settings = reactive({ shortcut: 'Shift+F5' });
    const facility = fakeFacility({ taken: ['Shift+F6'] });
    bindShortcut(settings, 'shortcut', () => {}, facility);
    await settle();
    settings.shortcut = 'Shift+F6';
    await settle();
    settings.shortcut = 'Shift+F5';
    await settle();
    expect(facility.calls).toEqual([
      ['register', 'Shift+F5'],
      ['register', 'Shift+F6'],
    ]);
  });
});

describe('a shortcut that cannot be had', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const paste = 'CommandOrControl+Shift+V';
  const taken = `the shortcut \`${paste}\` is taken by another program`;

  it('is told, tried again every few seconds while another program holds it, and taken once it is free', async () => {
    const holder = [paste];
    const facility = fakeFacility({ taken: holder });
    const tell = vi.fn();
    const handler = vi.fn();
    bindShortcut(reactive({ shortcut: paste }), 'shortcut', handler, facility, tell);
    await settle();
    expect(tell.mock.calls).toEqual([[paste, taken]]);

    await vi.advanceTimersByTimeAsync(RETRY_MS);
    expect(facility.calls).toEqual([['register', paste], ['register', paste]]);
    expect(tell.mock.calls.at(-1)).toEqual([paste, taken]);

    holder.length = 0;  // the other program lets go
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    expect(tell.mock.calls.at(-1)).toEqual([paste, null]);
    facility.press(paste);
    expect(handler).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(RETRY_MS * 3);
    expect(facility.calls).toHaveLength(3);
  });

  it.each([
    ['a refusal for another reason is told once and not tried again', { invalid: ['Shift+F9'] }, [], 'invalid accelerator `Shift+F9`: unknown key'],
    ['a change away from a taken one ends its tries', { taken: ['Shift+F9'] }, ['Shift+F10'], null],
  ])('%s', async (_, options, changes, reason) => {
    const settings = reactive({ voice: 'Shift+F9' });
    const facility = fakeFacility(options);
    const tell = vi.fn();
    bindShortcut(settings, 'voice', () => {}, facility, tell);
    await settle();
    for (const accelerator of changes) {
      settings.voice = accelerator;
      await settle();
    }
    await vi.advanceTimersByTimeAsync(RETRY_MS * 3);
    expect(facility.calls).toEqual([['register', 'Shift+F9'], ...changes.map((accelerator) => ['register', accelerator])]);
    expect(tell.mock.calls.at(-1)).toEqual([settings.voice, reason]);
  });

  it('a change back to the accelerator in force takes the taken one\'s notice away', async () => {
    const settings = reactive({ shortcut: 'Shift+F5' });
    const tell = vi.fn();
    bindShortcut(settings, 'shortcut', () => {}, fakeFacility({ taken: ['Shift+F6'] }), tell);
    await settle();
    settings.shortcut = 'Shift+F6';
    await settle();
    settings.shortcut = 'Shift+F5';
    await settle();
    expect(tell.mock.calls.map(([accelerator, why]) => [accelerator, why !== null])).toEqual([
      ['Shift+F5', false],
      ['Shift+F6', true],
      ['Shift+F5', false],
    ]);
  });
});

describe('the notices of a shortcut', () => {
  const paste = 'CommandOrControl+Shift+V';
  const taken = `the shortcut \`${paste}\` is taken by another program`;
  const warning = 'The shortcut Ctrl+Shift+V (the strip) is taken by another program: Olix takes it as soon as it is free';

  function notices() {
    const logged = [];
    const tray = [];
    const made = useShortcutNotices({
      tellTray: (source, text) => tray.push([source, text]),
      log: { warn: async (line) => logged.push(['WARN', line]), info: async (line) => logged.push(['INFO', line]) },
    });
    return { ...made, logged, tray };
  }

  it('warns once while the same refusal repeats, shows it beside the shortcut and in the tray, and clears it when in force', () => {
    const { hints, tellFor, logged, tray } = notices();
    const tell = tellFor('shortcut');
    tell(paste, taken);
    tell(paste, taken);
    tell(paste, taken);
    expect(logged).toEqual([['WARN', warning]]);
    expect(hints.shortcut).toBe('Taken by another program: Olix takes it once it is free');
    expect(hints.voice).toBeNull();
    expect(tray).toEqual([['shortcut:shortcut', warning]]);

    tell(paste, null);
    expect(logged.at(-1)).toEqual(['INFO', 'The shortcut Ctrl+Shift+V works now']);
    expect(hints.shortcut).toBeNull();
    expect(tray.at(-1)).toEqual(['shortcut:shortcut', null]);
  });

  it.each([
    ['voice', 'Option+Shift+X', 'invalid accelerator `Option+Shift+X`: unknown key', 'The shortcut Alt+Shift+X (dictation) cannot be used: invalid accelerator `Option+Shift+X`: unknown key', 'Cannot be used: invalid accelerator `Option+Shift+X`: unknown key'],
    ['voice', 'CommandOrControl+Shift+X', 'the shortcut `CommandOrControl+Shift+X` is taken by another program', 'The shortcut Ctrl+Shift+X (dictation) is taken by another program: Olix takes it as soon as it is free', 'Taken by another program: Olix takes it once it is free'],
  ])('the %s shortcut %s refused: the warning names it', (key, accelerator, reason, line, hint) => {
    const { hints, tellFor, logged } = notices();
    tellFor(key)(accelerator, reason);
    expect(logged).toEqual([['WARN', line]]);
    expect(hints[key]).toBe(hint);
  });
});

describe('the window shortcut', () => {
  it('toggles the window on each press and ignores releases', () => {
    const toggleWindow = vi.fn();
    const handle = windowShortcutHandler(toggleWindow);
    for (const state of ['Pressed', 'Released', 'Pressed', 'Released']) {
      handle({ shortcut: 'CommandOrControl+Shift+V', id: 1, state });
    }
    expect(toggleWindow).toHaveBeenCalledTimes(2);
  });
});
