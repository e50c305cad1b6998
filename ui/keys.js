// The keyboard of the desktop screen. The focus moves only between the search
// box and nothing, and what a key does depends on where it is.
import { scrollStripTo, CARD_PITCH } from './strip.js';

// Where the strip's offset turns 1: the first stop of ArrowRight.
export const FIRST_STOP = CARD_PITCH + 16;
export const MAX_FILTER = 8;

// state: the screen's state (with `input`, the search box, and `ref`, the
// strip); actions: the entry actions; document: for what has the focus.
export function createKeyHandler({ state, actions, document = globalThis.document }) {
  const focusSearch = () => state.input?.focus();
  const leaveSearch = () => state.input?.blur();
  const nothingFocused = () => !document.activeElement || document.activeElement === document.body;
  const scrollBy = (next) => {
    const strip = state.ref;
    if (strip) {
      scrollStripTo(strip, next(strip.scrollLeft));
    }
  };

  // The first matching row handles the key; true when it cancels the key's
  // own action, false when the web view still does it.
  function handle(event) {
    const { key } = event;
    if (state.settings.open) {
      if (key === 'Escape') {
        focusSearch();
        state.settings.open = false;
      }
      return false;
    }
    if (key === 'Meta' || key === 'Control' || key === 'Shift') {
      return false;
    }
    if (key === 'ArrowUp') {
      focusSearch();
      return true;
    }
    if (key === 'ArrowDown') {
      leaveSearch();
      return true;
    }
    if (event.metaKey && key === 'ArrowLeft') {
      state.tag = Math.max(0, state.tag - 1);
      return true;
    }
    if (event.metaKey && key === 'ArrowRight') {
      state.tag = Math.min(MAX_FILTER, state.tag + 1);
      return true;
    }
    // The main block's digits, whatever the layout puts on them.
    const digit = /^Digit([0-9])$/.exec(event.code ?? '');
    if (digit && event.metaKey) {
      const n = Number(digit[1]);
      state.tag = state.tag === n ? 0 : n;
      return true;
    }
    if (digit && event.ctrlKey) {
      actions.toggleTag(state.h, Number(digit[1]));
      return true;
    }
    if (nothingFocused()) {
      if (key === 'Tab') {
        // The search box is the first stop in the tab order.
        return false;
      }
      if (key === 'Escape') {
        actions.resetView();
        return true;
      }
      if (key === 'Backspace') {
        actions.deleteItem(state.h);
        return false;
      }
    }
    switch (key) {
      case 'Tab':
        leaveSearch();
        return true;
      case 'Escape':
        // The first Escape clears the search, the next one hides the window.
        if (state.search === '') {
          actions.resetView();
        }
        state.search = '';
        leaveSearch();
        return false;
      case 'Enter':
        actions.pasteItem(event);
        return false;
      case 'ArrowLeft':
        scrollBy((left) => left - CARD_PITCH);
        return true;
      case 'ArrowRight':
        scrollBy((left) => (left < FIRST_STOP ? FIRST_STOP : left + CARD_PITCH));
        return true;
      default:
        // Focused during the key press, the box gets the key's character:
        // typing anywhere searches.
        focusSearch();
        return false;
    }
  }

  return function handleKeys(event) {
    if (handle(event)) {
      event.preventDefault();
    }
  };
}
