// The tray's "Settings..." shows the window with the settings open. Showing
// it gives the window the focus, and the screen closes the settings on every
// focus, so they would be gone at once; the web view, moreover, reports two
// or three focus events for one show. So the settings open at once and are
// held open: the screen's focus handler leaves them while `held` is set. The
// hold ends when the window loses the focus or the settings close, after
// which a focus closes them as usual.
import { readonly, ref, watch } from 'vue';

// settings: the desktop settings; target: the page's window.
export function useSettingsHold(settings, target = globalThis.window) {
  const held = ref(false);

  function openOverShow() {
    settings.open = true;
    held.value = true;
    const closed = watch(
      () => settings.open,
      (open) => open || end(),
      { flush: 'sync' },
    );
    const end = () => {
      held.value = false;
      closed();
      target.removeEventListener('blur', end);
    };
    target.addEventListener('blur', end);
    return end;
  }

  return { held: readonly(held), openOverShow };
}
