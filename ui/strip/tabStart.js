// Taking the focus from the search box leaves nothing focused, but the web
// view would still begin the next Tab after the box, where nothing else is
// in the tab order. Giving the body the focus for a moment moves that start
// back to the top, so that Tab from nothing reaches the box again.
export function restartTabOrder(document = globalThis.document) {
  if (!document.hasFocus() || document.activeElement !== document.body) {
    // Another element took the focus, or the window lost it: nothing to do.
    return;
  }
  const { body } = document;
  const tabindex = body.getAttribute('tabindex');
  body.tabIndex = -1;
  body.focus({ preventScroll: true });
  if (tabindex === null) {
    body.removeAttribute('tabindex');
  } else {
    body.setAttribute('tabindex', tabindex);
  }
}
