// The tray's "Settings..." shows the window with the settings open. Showing
// it gives the window the focus, and the screen closes the settings on every
// focus, so they would be gone at once; the web view, moreover, reports two
// or three focus events for one show. So the settings open at once and are
// held open: the screen's focus handler leaves them while `settingsHeld` is
// set. The hold ends when the window loses the focus or the settings close,
// after which a focus closes them as usual.
import { watch } from 'vue';

// state: the screen's reactive state; target: the page's window.
export function openSettingsOverShow(state, target = globalThis.window) {
  state.settings.open = true;
  state.settingsHeld = true;
  const closed = watch(
    () => state.settings.open,
    (open) => open || end(),
    { flush: 'sync' },
  );
  const end = () => {
    state.settingsHeld = false;
    closed();
    target.removeEventListener('blur', end);
  };
  target.addEventListener('blur', end);
  return end;
}
