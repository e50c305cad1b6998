// The strip's geometry: every entry of the whole result has its place, 252 px
// apart, while only the loaded page exists as cards between two spacers.
import { PAGE_SIZE } from './historyQuery.js';

export const CARD_WIDTH = 240;
export const CARD_GAP = 12;
export const CARD_PITCH = CARD_WIDTH + CARD_GAP;

const px = (entries) => `${CARD_PITCH * (Number.isFinite(entries) && entries > 0 ? entries : 0)}px`;

// {leading, trailing} minimum widths for the page `list` (with its `offset`)
// out of `count` matching entries; unknown or negative widths are none.
export function spacerWidths(list, count) {
  const offset = Number(list?.offset) || 0;
  return {
    leading: px(offset),
    trailing: px(Number(count) - offset - (list?.length ?? 0)),
  };
}

// The first entry of the page to load for a scroll position. clientHeight
// stands in for the width of the cards still partly in view on the left.
export function scrollOffset(scrollLeft, clientHeight, count) {
  const limit = Number.isFinite(count) ? count : 0;
  return Math.max(0, Math.min(limit, Math.floor((scrollLeft + clientHeight) / CARD_PITCH) - 1));
}

// How many entries a page holds on a strip `width` px wide: the cards in
// view (one cut at either end among them) and as many again beyond its
// right edge, so that a scroll of up to a whole view finds cards there while
// the page under it is read. Never fewer than ten.
export function pageSize(width) {
  const inView = Number.isFinite(width) && width > 0 ? Math.ceil(width / CARD_PITCH) + 1 : 0;
  return Math.max(PAGE_SIZE, 2 * inView);
}

export function scrollStripTo(strip, left) {
  if (typeof strip?.scrollTo === 'function') {
    strip.scrollTo({ left, behavior: 'instant' });
  } else if (strip) {
    strip.scrollLeft = left;
  }
}

// A wheel's distance in pixels, whichever unit the event counts in.
const LINE_PX = 40;
function wheelPixels(event, strip) {
  const unit = [1, LINE_PX, strip.clientWidth || CARD_PITCH][event.deltaMode] ?? 1;
  return event.deltaY * unit;
}

// The vertical wheel over the row of cards scrolls it sideways by the wheel's
// own distance, as the horizontal wheel does; the row scrolls nowhere else.
// A column (a narrow window) scrolls down its cards by itself, and a wheel
// that already goes sideways, or with Shift or Control, is the web view's.
export function sidewaysWheel(strip, event) {
  if (!event.deltaY || event.deltaX || event.shiftKey || event.ctrlKey) {
    return false;
  }
  if (strip.scrollHeight > strip.clientHeight || !(strip.scrollWidth > strip.clientWidth)) {
    return false;
  }
  event.preventDefault();
  scrollStripTo(strip, strip.scrollLeft + wheelPixels(event, strip));
  return true;
}

// Called once with the strip element: keeps it as `ref`, and each scroll
// only says which page to load; the history query does the rest.
export function attachStrip(state, strip) {
  if (!strip) {
    return;
  }
  state.ref = strip;
  // Only the row's scroll says where the page is: the column a narrow window
  // makes scrolls down its cards to keep the highlighted one in view, and that
  // must not send the page the keys chose back to the start.
  let left = strip.scrollLeft;
  strip.addEventListener('scroll', () => {
    if (strip.scrollLeft === left) {
      return;
    }
    left = strip.scrollLeft;
    state.offset = scrollOffset(left, strip.clientHeight, state.count);
  });
  // Not passive: the wheel's own scroll, down a row that cannot go down, is cancelled.
  strip.addEventListener('wheel', (event) => sidewaysWheel(strip, event), { passive: false });
}

// Keeps `state.pageSize` to the strip's width, now and whenever the window
// is resized (docked again on another screen, say).
export function followPageSize(state, strip, target = globalThis.window) {
  if (!strip) {
    return;
  }
  const measure = () => {
    const size = pageSize(strip.clientWidth);
    if (size !== state.pageSize) {
      state.pageSize = size;
    }
  };
  measure();
  target?.addEventListener?.('resize', measure);
}
