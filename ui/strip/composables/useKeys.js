// The keyboard of the desktop screen. The focus moves only between the search
// box and nothing, and what a key does depends on where it is.
import { PAGE_SIZE } from '../historyQuery.js';
import { scrollOffset, scrollStripTo, CARD_PITCH } from '../strip.js';

// Where the strip's offset turns 1: the first stop of ArrowRight.
export const FIRST_STOP = CARD_PITCH + 16;
export const MAX_FILTER = 8;

// WebKitGTK reports the Super key as a key of its own ("Super", code
// "OSLeft") and never sets metaKey for it, although on Linux it is that very
// modifier. Its held state is therefore followed from its own presses and
// releases.
const superCodes = new Set(['OSLeft', 'OSRight', 'MetaLeft', 'MetaRight']);

export function isSuperKey(event) {
  return event.key === 'Super' || event.key === 'Meta' || superCodes.has(event.code ?? '');
}

// Answers whether Super is held now. A release that happens while the window
// does not have the keyboard never reaches the page: so losing or gaining the
// focus lets go too, and so does another program's grab of the keyboard (a
// window manager's Super+digit, whose Super may come up while it is held
// there), which keyboardGrabs(handler) tells of.
export function trackSuperKey(target = globalThis.window, keyboardGrabs = () => {}) {
  let held = false;
  const letGo = () => (held = false);
  // Caught on the way down, before the key handler sees the key.
  target.addEventListener('keydown', (event) => isSuperKey(event) && (held = true), true);
  target.addEventListener('keyup', (event) => isSuperKey(event) && letGo(), true);
  target.addEventListener('blur', letGo);
  target.addEventListener('focus', letGo);
  Promise.resolve(keyboardGrabs(letGo)).catch(() => {});
  return () => held;
}

// settings: the desktop settings; history: its search, filter, highlight
// and strip (useHistory); searchBox: the box the focus moves to and from
// (useSearchBox); actions: the entry actions; document: for what has the
// focus; superHeld: whether Super is held, which counts as Meta.
export function createKeyHandler({
  settings,
  history,
  searchBox,
  actions,
  document = globalThis.document,
  superHeld = () => false,
}) {
  const { search, tag, h } = history;
  const { focus: focusSearch, leave: leaveSearch } = searchBox;
  const nothingFocused = () => !document.activeElement || document.activeElement === document.body;

  // The arrows scroll the strip one card at a time, and the highlight keeps
  // its place in the page, so it moves with the page that the scroll loads.
  // Where a step loads no other page (the strip at its end, or too short to
  // scroll), the highlight moves along the page itself instead, and past the
  // page's last card the page moves: every entry can be reached and pasted.
  // The page to load is written at once, as the scroll event will write it,
  // so that keys pressed faster than scroll events come count from it.
  const pageAfterScroll = (strip) => scrollOffset(strip.scrollLeft, strip.clientHeight, history.count.value);
  const step = (right) => {
    const strip = history.strip.value;
    if (!strip) {
      return;
    }
    const page = Number(history.offset.value) || 0;
    const count = Number(history.count.value) || 0;
    // A page that the keys moved beyond where the scroll has it is walked
    // back first, without scrolling, so the highlight never jumps.
    const ahead = page > pageAfterScroll(strip);
    if (right || !ahead) {
      const left = strip.scrollLeft;
      scrollStripTo(strip, right ? (left < FIRST_STOP ? FIRST_STOP : left + CARD_PITCH) : left - CARD_PITCH);
      const next = pageAfterScroll(strip);
      if (right ? next > page : next < page) {
        history.offset.value = next;
        return;
      }
    }
    // The index of the page's last card, once the page is loaded.
    const last = Math.min(Number(history.pageSize?.value) || PAGE_SIZE, count - page) - 1;
    const highlight = (index) => {
      h.value = index;
      // As when the pointer moves the highlight.
      leaveSearch();
    };
    if (last < 0) {
      return;
    }
    if (right) {
      if (h.value < last) {
        highlight(h.value + 1);
      } else if (page + last + 1 < count) {
        history.offset.value = page + 1;
      }
    } else if (h.value > 0) {
      highlight(Math.min(h.value, last + 1) - 1);
    } else if (page > 0) {
      history.offset.value = page - 1;
    }
  };

  // An arrow just before may have asked for a page that is still on its way:
  // Enter pastes from that page, the one the highlight is on.
  const pasteHighlighted = (event) => {
    const newest = history.latest?.();
    if (newest) {
      newest.then(() => actions.pasteItem(event));
    } else {
      actions.pasteItem(event);
    }
  };

  // The first matching row handles the key; true when it cancels the key's
  // own action, false when the web view still does it.
  function handle(event) {
    const { key } = event;
    const meta = event.metaKey || superHeld();
    if (settings.open) {
      if (key === 'Escape') {
        focusSearch();
        settings.open = false;
      }
      return false;
    }
    if (key === 'Control' || key === 'Shift' || isSuperKey(event)) {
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
    if (meta && key === 'ArrowLeft') {
      tag.value = Math.max(0, tag.value - 1);
      return true;
    }
    if (meta && key === 'ArrowRight') {
      tag.value = Math.min(MAX_FILTER, tag.value + 1);
      return true;
    }
    // The main block's digits, whatever the layout puts on them.
    const digit = /^Digit([0-9])$/.exec(event.code ?? '');
    if (digit && meta) {
      const n = Number(digit[1]);
      tag.value = tag.value === n ? 0 : n;
      return true;
    }
    if (digit && event.ctrlKey) {
      actions.toggleTag(h.value, Number(digit[1]));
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
        actions.deleteItem(h.value);
        return false;
      }
    }
    switch (key) {
      case 'Tab':
        leaveSearch();
        return true;
      case 'Escape':
        // The first Escape clears the search, the next one hides the window.
        if (search.value === '') {
          actions.resetView();
        }
        search.value = '';
        leaveSearch();
        return false;
      case 'Enter':
        pasteHighlighted(event);
        return false;
      case 'ArrowLeft':
        step(false);
        return true;
      case 'ArrowRight':
        step(true);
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

// Installs the key handler and the focus listener on the page's window, once
// for the page's life. The parts as for createKeyHandler; actions: the entry
// actions (useEntryActions), which also answer every focus; keyboardGrabs as
// for trackSuperKey.
export function useKeys({
  settings,
  history,
  searchBox,
  actions,
  window = globalThis.window,
  document = globalThis.document,
  keyboardGrabs = () => {},
}) {
  const superHeld = trackSuperKey(window, keyboardGrabs);
  window.addEventListener('keydown', createKeyHandler({ settings, history, searchBox, actions, document, superHeld }));
  window.addEventListener('focus', () => actions.refreshApplications());
}
