// The tray's "Settings..." shows the window with the settings open. Showing
// it gives the window the focus, and the screen closes the settings on every
// focus, so they would be gone at once. They open right away, for a show that
// brings no focus, and again on the focus that follows, whose listener comes
// after the screen's own. Losing the focus (or the window hiding) first ends
// the wait, so that a later, unrelated focus closes them as usual.
export function openSettingsOverShow(settings, target = globalThis.window) {
  settings.open = true;
  const reopen = () => {
    stop();
    settings.open = true;
  };
  const stop = () => {
    target.removeEventListener('focus', reopen);
    target.removeEventListener('blur', stop);
  };
  target.addEventListener('focus', reopen);
  target.addEventListener('blur', stop);
  return stop;
}
