// Records the next key combination released in the page into a setting.
import { acceleratorFromKey } from './accelerator.js';

// Announced on the page before a capture starts, so that the one still
// waiting gives way: two captures would end at the same release and store the
// same accelerator for both shortcuts, which cannot both be registered.
const CAPTURE_STARTS = 'olix:shortcut-capture';

// Sets settings[key] from the next key release on `target` and ends there,
// leaving the setting as it was when that key has no accelerator (a
// modifier, say). Answers the function that ends it unused.
export function captureShortcut(settings, key = 'shortcut', target = globalThis.window) {
  target.dispatchEvent(new Event(CAPTURE_STARTS));
  const onRelease = (event) => {
    stop();
    // Escape alone gives up: as a global shortcut it would take Escape from every program.
    if (event.key === 'Escape' && !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey) {
      return;
    }
    const accelerator = acceleratorFromKey(event);
    if (accelerator !== null) {
      settings[key] = accelerator;
    }
  };
  const stop = () => {
    target.removeEventListener('keyup', onRelease);
    target.removeEventListener(CAPTURE_STARTS, stop);
  };
  target.addEventListener('keyup', onRelease);
  target.addEventListener(CAPTURE_STARTS, stop);
  return stop;
}
