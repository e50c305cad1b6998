import { describe, expect, it } from 'vitest';
import { acceleratorFromKey, acceleratorLabel } from '../../../ui/strip/accelerator.js';
import { captureShortcut } from '../../../ui/strip/shortcutCapture.js';

// A key release as the page sees it; AltGraph is a modifier state of its own.
function release({ altGraph = false, ...fields }) {
  return Object.assign(new Event('keyup'), {
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    getModifierState: (name) => name === 'AltGraph' && altGraph,
    ...fields,
  });
}

describe('acceleratorFromKey', () => {
  it.each([
    // The typed character, when the back end has a name for it.
    [{ key: 'V', code: 'KeyV', ctrlKey: true, shiftKey: true }, 'CommandOrControl+Shift+V'],
    [{ key: 'a', code: 'KeyA', metaKey: true }, 'CommandOrControl+a'],
    [{ key: 'k', code: 'KeyK', metaKey: true, ctrlKey: true }, 'CommandOrControl+k'],
    [{ key: ' ', code: 'Space', altKey: true }, 'Option+Space'],
    [{ key: ' ', code: 'Space', ctrlKey: true, altKey: true, shiftKey: true }, 'CommandOrControl+Option+Shift+Space'],
    [{ key: 'Escape', code: 'Escape' }, 'Escape'],
    [{ key: 'F12', code: 'F12', altKey: true }, 'Option+F12'],
    [{ key: 'F24', code: 'F24' }, 'F24'],
    [{ key: 'ArrowUp', code: 'ArrowUp', ctrlKey: true }, 'CommandOrControl+ArrowUp'],
    [{ key: 'PageDown', code: 'PageDown', shiftKey: true }, 'Shift+PageDown'],
    [{ key: '/', code: 'Slash', ctrlKey: true }, 'CommandOrControl+/'],
    [{ key: '7', code: 'Digit7', ctrlKey: true }, 'CommandOrControl+7'],
    // The physical key, where the character has no name there.
    [{ key: '!', code: 'Digit1', shiftKey: true }, 'Shift+Digit1'],
    [{ key: '+', code: 'Equal', ctrlKey: true, shiftKey: true }, 'CommandOrControl+Shift+Equal'],
    [{ key: '?', code: 'Slash', shiftKey: true }, 'Shift+Slash'],
    [{ key: 'é', code: 'Digit2', ctrlKey: true }, 'CommandOrControl+Digit2'],
    [{ key: 'ф', code: 'KeyA', ctrlKey: true }, 'CommandOrControl+KeyA'],
    [{ key: 'Dead', code: 'BracketLeft', altKey: true }, 'Option+BracketLeft'],
    [{ key: '@', code: 'KeyQ', altGraph: true }, 'AltGr+KeyQ'],
    // Nothing to record.
    [{ key: 'Control', code: 'ControlLeft', ctrlKey: true }, null],
    [{ key: 'Shift', code: 'ShiftRight', shiftKey: true, ctrlKey: true }, null],
    [{ key: 'Meta', code: 'MetaLeft', metaKey: true }, null],
    [{ key: 'Alt', code: 'AltLeft', altKey: true }, null],
    [{ key: 'AltGraph', code: 'AltRight', altGraph: true }, null],
    [{ key: 'CapsLock', code: 'CapsLock' }, null],
    [{ key: 'ContextMenu', code: 'ContextMenu', ctrlKey: true }, null],
    [{ key: '<', code: 'IntlBackslash', ctrlKey: true }, null],
    [{ key: '1', code: 'Numpad1', ctrlKey: true }, null],
    [{ key: 'Enter', code: 'NumpadEnter', ctrlKey: true }, null],
    [{ key: 'Unidentified', code: '' }, null],
  ])('%o gives %s', (fields, expected) => {
    expect(acceleratorFromKey(release(fields))).toBe(expected);
  });
});

describe('acceleratorLabel', () => {
  it.each([
    ['CommandOrControl+Shift+V', '⌘+⇧+V'],
    ['Option+Space', '⌥+␣'],
    ['CommandOrControl+Option+Shift+Space', '⌘+⌥+⇧+␣'],
    ['Shift+Digit1', '⇧+Digit1'],
    ['Escape', 'Escape'],
    // Only the names the page records itself have signs.
    ['Ctrl+Alt+Delete', 'Ctrl+Alt+Delete'],
    [undefined, ''],
  ])('%s shows as %s', (accelerator, label) => {
    expect(acceleratorLabel(accelerator)).toBe(label);
  });
});

describe('captureShortcut', () => {
  const page = () => new EventTarget();
  const settings = () => ({ shortcut: 'CommandOrControl+Shift+V', voice: 'CommandOrControl+Shift+X' });

  it('records the next release into the setting and then stops', () => {
    const target = page();
    const values = settings();
    captureShortcut(values, 'voice', target);
    target.dispatchEvent(release({ key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true }));
    target.dispatchEvent(release({ key: 'J', code: 'KeyJ', ctrlKey: true, shiftKey: true }));
    expect(values).toEqual({ shortcut: 'CommandOrControl+Shift+V', voice: 'CommandOrControl+Shift+K' });
  });

  it('records into "shortcut" when no setting is named', () => {
    const target = page();
    const values = settings();
    captureShortcut(values, undefined, target);
    target.dispatchEvent(release({ key: '!', code: 'Digit1', altKey: true, shiftKey: true }));
    expect(values.shortcut).toBe('Option+Shift+Digit1');
  });

  it('gives up on Escape alone, which would take Escape from every program', () => {
    const target = page();
    const values = settings();
    captureShortcut(values, 'shortcut', target);
    target.dispatchEvent(release({ key: 'Escape', code: 'Escape' }));
    target.dispatchEvent(release({ key: 'v', code: 'KeyV' }));
    expect(values).toEqual(settings());
  });

  it('ends without a change when a modifier is let go first', () => {
    const target = page();
    const values = settings();
    captureShortcut(values, 'shortcut', target);
    target.dispatchEvent(release({ key: 'Control', code: 'ControlLeft' }));
    target.dispatchEvent(release({ key: 'v', code: 'KeyV' }));
    expect(values).toEqual(settings());
  });

  it('a second capture ends the first, so one release sets one shortcut', () => {
    const target = page();
    const values = settings();
    captureShortcut(values, 'shortcut', target);
    captureShortcut(values, 'voice', target);
    target.dispatchEvent(release({ key: 'F9', code: 'F9' }));
    expect(values).toEqual({ shortcut: 'CommandOrControl+Shift+V', voice: 'F9' });
  });

  it('ends unused when stopped', () => {
    const target = page();
    const values = settings();
    const stop = captureShortcut(values, 'shortcut', target);
    stop();
    target.dispatchEvent(release({ key: 'F9', code: 'F9' }));
    expect(values).toEqual(settings());
  });
});
