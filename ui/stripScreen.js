// The strip screen's own part of the desktop set-up: the entry actions, and
// the window's key and focus listeners, installed once for the page's life.
import { createEntryActions } from './entryActions.js';
import { createKeyHandler, trackSuperKey } from './keys.js';

// Answers the entry actions, which the cards use too.
export function setUpStripScreen({
  settings,
  hold,
  history,
  searchBox,
  clipboard,
  window = globalThis.window,
  document = globalThis.document,
}) {
  const { execute } = history;
  const actions = createEntryActions({ settings, hold, history, searchBox, execute, clipboard, target: window });
  const superHeld = trackSuperKey(window);
  window.addEventListener('keydown', createKeyHandler({ settings, history, searchBox, actions, document, superHeld }));
  window.addEventListener('focus', () => actions.refreshApplications());
  return actions;
}
