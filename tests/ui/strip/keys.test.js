import { describe, expect, it } from 'vitest';
import { createKeyHandler, trackSuperKey } from '../../../ui/strip/composables/useKeys.js';
import { CARD_PITCH, pageSize, scrollOffset } from '../../../ui/strip/strip.js';
import { historyOver, searchBoxOver } from '../support/screenParts.js';

// The screen around the key handler: a search box and a card text that take
// and give up the focus, a strip with a scroll position, and actions that
// only record their calls.
function screen({ focus = 'nothing', overlay = false, tag = 0, search = '', scrollLeft = 0, superHeld } = {}) {
  const calls = [];
  const document = { body: { name: 'nothing' } };
  const element = (name) => ({
    name,
    focus() {
      calls.push(`focus ${name}`);
      document.activeElement = this;
    },
    blur() {
      if (document.activeElement === this) {
        document.activeElement = document.body;
      }
    },
  });
  const input = element('search');
  const card = element('card');
  document.activeElement = { search: input, card, nothing: document.body }[focus];
  const strip = {
    scrollLeft,
    scrollTo({ left, behavior }) {
      // The web view clamps below 0.
      this.scrollLeft = Math.max(0, left);
      calls.push(`scroll ${left} ${behavior}`);
    },
  };
  const state = { settings: { open: overlay }, search, tag, h: 3, input, ref: strip };
  const actions = {
    resetView: () => calls.push('resetView'),
    pasteItem: (event) => calls.push(`pasteItem ${event.key}`),
    deleteItem: (index) => calls.push(`deleteItem ${index}`),
    toggleTag: (index, value) => calls.push(`toggleTag ${index} ${value}`),
  };
  const handleKeys = createKeyHandler({
    settings: state.settings,
    history: historyOver(state),
    searchBox: searchBoxOver(state),
    actions,
    document,
    superHeld,
  });
  return {
    state,
    calls,
    strip,
    focused: () => document.activeElement.name,
    press(key, { code = '', meta = false, ctrl = false, shift = false } = {}) {
      const event = {
        key,
        code,
        metaKey: meta,
        ctrlKey: ctrl,
        shiftKey: shift,
        cancelled: false,
        preventDefault() {
          this.cancelled = true;
        },
      };
      handleKeys(event);
      return event.cancelled;
    },
  };
}

const digit = (n, mods) => [String(n), { code: `Digit${n}`, ...mods }];

// [what, key and modifiers, where the focus is, overlay open, the calls, cancelled, focus after]
const table = [
  ['Escape closes the settings and focuses the search', ['Escape'], 'nothing', true, ['focus search'], false, 'search'],
  ['other keys do nothing over the settings', ['a'], 'nothing', true, [], false, 'nothing'],
  ['Enter does not paste over the settings', ['Enter'], 'card', true, [], false, 'card'],
  ['Shift alone does nothing', ['Shift', { shift: true }], 'nothing', false, [], false, 'nothing'],
  ['Control alone does nothing', ['Control', { ctrl: true }], 'search', false, [], false, 'search'],
  ['Meta alone does nothing', ['Meta', { meta: true }], 'nothing', false, [], false, 'nothing'],
  ['Super alone does nothing', ['Super', { code: 'OSLeft' }], 'nothing', false, [], false, 'nothing'],
  ['ArrowUp focuses the search', ['ArrowUp'], 'nothing', false, ['focus search'], true, 'search'],
  ['ArrowUp from a card text focuses the search', ['ArrowUp'], 'card', false, ['focus search'], true, 'search'],
  ['ArrowDown leaves the search', ['ArrowDown'], 'search', false, [], true, 'nothing'],
  ['Ctrl+1 bookmarks the highlighted entry', digit(1, { ctrl: true }), 'nothing', false, ['toggleTag 3 1'], true, 'nothing'],
  ['Ctrl+7 in the search box stores 7', digit(7, { ctrl: true }), 'search', false, ['toggleTag 3 7'], true, 'search'],
  ['Ctrl+0 stores 0', digit(0, { ctrl: true }), 'card', false, ['toggleTag 3 0'], true, 'card'],
  ['Ctrl with a keypad digit is another key', ['1', { code: 'Numpad1', ctrl: true }], 'nothing', false, ['focus search'], false, 'search'],
  ['Tab from nothing is left to the web view', ['Tab'], 'nothing', false, [], false, 'nothing'],
  ['Escape from nothing resets the view', ['Escape'], 'nothing', false, ['resetView'], true, 'nothing'],
  ['Backspace from nothing deletes the highlighted entry', ['Backspace'], 'nothing', false, ['deleteItem 3'], false, 'nothing'],
  ['Backspace in the search box edits the search', ['Backspace'], 'search', false, ['focus search'], false, 'search'],
  ['Tab leaves the search', ['Tab'], 'search', false, [], true, 'nothing'],
  ['Escape in the empty search box resets the view', ['Escape'], 'search', false, ['resetView'], false, 'nothing'],
  ['Enter pastes', ['Enter'], 'nothing', false, ['pasteItem Enter'], false, 'nothing'],
  ['Enter in the search box pastes too', ['Enter'], 'search', false, ['pasteItem Enter'], false, 'search'],
  ['a letter from nothing goes to the search box', ['q'], 'nothing', false, ['focus search'], false, 'search'],
  ['a letter in a card text goes to the search box', ['q'], 'card', false, ['focus search'], false, 'search'],
  ['Alt alone is not a modifier here', ['Alt'], 'nothing', false, ['focus search'], false, 'search'],
];

describe('handleKeys', () => {
  it.each(table)('%s', (_, [key, mods], focus, overlay, calls, cancelled, after) => {
    const view = screen({ focus, overlay });
    expect(view.press(key, mods)).toBe(cancelled);
    expect(view.calls).toEqual(calls);
    expect(view.focused()).toBe(after);
    expect(view.state.settings.open).toBe(overlay && key !== 'Escape');
  });

  it.each([
    ['ArrowLeft', 3, 2],
    ['ArrowLeft', 0, 0],
    ['ArrowRight', 7, 8],
    ['ArrowRight', 8, 8],
  ])('Meta+%s moves the filter from %i to %i', (key, from, to) => {
    const view = screen({ tag: from, scrollLeft: 300 });
    expect(view.press(key, { meta: true })).toBe(true);
    expect(view.state.tag).toBe(to);
    expect(view.calls).toEqual([]);
  });

  it.each([
    [3, 3, 0],
    [0, 3, 3],
    [2, 9, 9],
    [5, 0, 0],
  ])('Meta with a digit at filter %i and digit %i sets %i', (from, n, to) => {
    const view = screen({ tag: from, focus: 'search' });
    expect(view.press(...digit(n, { meta: true }))).toBe(true);
    expect(view.state.tag).toBe(to);
    expect(view.calls).toEqual([]);
  });

  it('with Meta and Ctrl both held, a digit chooses the filter', () => {
    const view = screen();
    view.press(...digit(2, { meta: true, ctrl: true }));
    expect(view.state.tag).toBe(2);
    expect(view.calls).toEqual([]);
  });

  it('counts Super, which WebKitGTK reports without metaKey, as Meta while it is held', () => {
    const window = new EventTarget();
    const superHeld = trackSuperKey(window);
    const key = (type, name, code) => window.dispatchEvent(Object.assign(new Event(type), { key: name, code }));
    const view = screen({ focus: 'search', superHeld });

    key('keydown', 'Super', 'OSLeft');
    expect(view.press(...digit(3))).toBe(true);
    expect(view.press('ArrowLeft')).toBe(true);
    expect(view.state.tag).toBe(2);
    key('keyup', 'Super', 'OSLeft');
    // Let go, a digit is typed into the search again.
    expect(view.press(...digit(5))).toBe(false);
    expect(view.state.tag).toBe(2);

    key('keydown', 'Super', 'OSRight');
    expect(view.press('ArrowRight')).toBe(true);
    expect(view.state.tag).toBe(3);
    // Its release is lost when the window loses the keyboard meanwhile.
    window.dispatchEvent(new Event('blur'));
    expect(view.press('ArrowRight')).toBe(true);
    expect(view.state.tag).toBe(3);
    expect(view.calls).toEqual(['focus search', 'scroll 268 instant']);
  });

  // fluxbox takes Super+1 for itself: the page sees Super go down, and its
  // release goes to the window manager's grab.
  it.each([
    ['another program grabs the keyboard', (window, grab) => grab()],
    ['the window gains the focus', (window) => window.dispatchEvent(new Event('focus'))],
  ])('lets go of Super when %s, so Right moves to the next card', (_, happen) => {
    const window = new EventTarget();
    let grab = () => {};
    const superHeld = trackSuperKey(window, (handler) => (grab = handler));
    const view = screen({ superHeld });
    window.dispatchEvent(Object.assign(new Event('keydown'), { key: 'Super', code: 'OSLeft' }));
    expect(superHeld()).toBe(true);
    happen(window, grab);
    expect(view.press('ArrowRight')).toBe(true);
    expect(view.state.tag).toBe(0);
    expect(view.calls).toEqual(['scroll 268 instant']);
  });

  it('Escape clears a typed search first and hides the window only the next time', () => {
    const view = screen({ focus: 'search', search: 'invoice' });
    expect(view.press('Escape')).toBe(false);
    expect(view.state.search).toBe('');
    expect(view.calls).toEqual([]);
    expect(view.focused()).toBe('nothing');
    expect(view.press('Escape')).toBe(true);
    expect(view.calls).toEqual(['resetView']);
  });

  it('Tab cycles between the search box and nothing', () => {
    const view = screen({ focus: 'search' });
    expect(view.press('Tab')).toBe(true);
    expect(view.focused()).toBe('nothing');
    // The web view's own move of the focus is not the handler's.
    expect(view.press('Tab')).toBe(false);
  });

  it.each([
    ['ArrowRight', 0, 268],
    ['ArrowRight', 100, 268],
    ['ArrowRight', 268, 520],
    ['ArrowRight', 520, 772],
    ['ArrowLeft', 268, 16],
    ['ArrowLeft', 100, 0],
  ])('%s from scroll position %i goes to %i at once', (key, from, to) => {
    for (const focus of ['nothing', 'search']) {
      const view = screen({ focus, scrollLeft: from });
      expect(view.press(key)).toBe(true);
      expect(view.strip.scrollLeft).toBe(to);
      expect(view.calls.at(-1)).toMatch(/ instant$/);
    }
  });

  // A strip as the web view lays it out: `count` entries 252 px apart in a
  // view `width` px wide, scrolled only as far as its end, and its scroll
  // event writing the page to load as the strip's own handler does; the
  // page holds what that width needs.
  function arrows({ width, count, focus = 'nothing' }) {
    const view = screen({ focus });
    const scrollWidth = CARD_PITCH * count + 36;
    const strip = view.strip;
    strip.clientHeight = 236;
    strip.scrollTo = ({ left }) => {
      const before = strip.scrollLeft;
      strip.scrollLeft = Math.max(0, Math.min(left, scrollWidth - width));
      // Only a move is a scroll event.
      if (strip.scrollLeft !== before) {
        view.state.offset = scrollOffset(strip.scrollLeft, strip.clientHeight, count);
      }
    };
    Object.assign(view.state, { h: 0, offset: 0, count, pageSize: pageSize(width) });
    // The highlighted entry, counted in the whole result.
    view.lit = () => view.state.offset + view.state.h;
    return view;
  }

  it.each([
    ['a 1920 px screen', 1920, 10],
    ['a 1920 px screen and a long history', 1920, 40],
    ['a screen wider than the history', 3840, 12],
    ['a screen wider than the history and ten', 3840, 25],
    ['a 3840 px screen and a long history', 3840, 66],
    ['a narrow screen', 700, 3],
    ['a history of one', 1920, 1],
  ])('on %s every entry is reached with ArrowRight, one a press, and ArrowLeft comes back', (_, width, count) => {
    const view = arrows({ width, count });
    const seen = [view.lit()];
    for (let press = 0; press < count + 2; press += 1) {
      expect(view.press('ArrowRight')).toBe(true);
      seen.push(view.lit());
      expect(view.state.h).toBeLessThan(view.state.pageSize);
    }
    expect(seen).toEqual([...Array(count).keys(), ...Array(3).fill(count - 1)]);
    const back = [];
    for (let press = 0; press < count + 2; press += 1) {
      expect(view.press('ArrowLeft')).toBe(true);
      back.push(view.lit());
    }
    expect(back).toEqual([...[...Array(count - 1).keys()].reverse(), 0, 0, 0]);
  });

  it('moving the highlight with the arrows takes the focus from the search box', () => {
    const view = arrows({ width: 1920, count: 3, focus: 'search' });
    view.press('ArrowRight');
    expect(view.state.h).toBe(1);
    expect(view.focused()).toBe('nothing');
  });

  it('the arrows do nothing in an empty history', () => {
    const view = arrows({ width: 1920, count: 0 });
    view.press('ArrowRight');
    view.press('ArrowLeft');
    expect([view.state.offset, view.state.h]).toEqual([0, 0]);
  });

  it('Enter right after an arrow pastes from the page that the arrow asked for', async () => {
    const view = arrows({ width: 1920, count: 10 });
    const pasted = [];
    let arrive;
    const history = historyOver(view.state);
    history.latest = () => new Promise((done) => (arrive = done));
    const handleKeys = createKeyHandler({
      settings: view.state.settings,
      history,
      searchBox: searchBoxOver(view.state),
      actions: { pasteItem: () => pasted.push(view.state.list.offset) },
      document: { body: {}, activeElement: {} },
    });
    view.state.list = Object.assign([], { offset: 0 });
    handleKeys({ key: 'ArrowRight', preventDefault() {} });
    handleKeys({ key: 'Enter', preventDefault() {} });
    expect(pasted).toEqual([]);
    view.state.list = Object.assign([], { offset: 1 });
    arrive();
    await expect.poll(() => pasted).toEqual([1]);
  });
});

