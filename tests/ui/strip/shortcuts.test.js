import { nextTick, reactive } from 'vue';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bindShortcut, windowShortcutHandler } from '../../../ui/strip/shortcuts.js';

// A global-shortcut facility that records calls and keeps what is registered;
// accelerators in `taken` cannot be registered.
function fakeFacility({ taken = [] } = {}) {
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
