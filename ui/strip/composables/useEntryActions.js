// What can be done with an entry of the strip: paste it, delete it, bookmark
// it; the view reset that a paste and Escape end with; and what every focus
// of the window brings.
import { additionStatement, applicationNamesStatement, deleteStatement, tagStatement } from '../history.js';
import { pasteWrite } from '../pasteWrite.js';
import * as shellClipboard from '../../shell/clipboard.js';
import { scrollStripTo } from '../strip.js';

// Under this key in the desktop app, for its components to inject.
export const entryActionsKey = Symbol('entry actions');

// settings: the desktop settings; hold: the settings held open by the tray
// (useSettingsHold); history: the page, the highlight, the search and the
// strip (useHistory); searchBox: the box that gives up the focus
// (useSearchBox); execute(query, params, options): the database command, the history's;
// clipboard: the shell's five writes; target: the page's global object,
// where the window listens for "blur" and "olix:paste".
export function useEntryActions({
  settings,
  hold,
  history,
  searchBox,
  execute = history.execute,
  clipboard = shellClipboard,
  target = globalThis.window,
  warn = console.warn,
}) {
  const { h } = history;
  const entryAt = (index) => history.list.value[index];

  const actions = {
    // Leaves the screen as it should be next time: no search, first page,
    // strip at home, first card lit, settings closed; the filter stays. The
    // window hides on the "blur".
    resetView() {
      settings.open = false;
      if (h.value !== 0) {
        // Moving the highlight takes the focus from the search box.
        h.value = 0;
        searchBox.leave();
      }
      history.search.value = '';
      history.offset.value = 0;
      scrollStripTo(history.strip.value, 0);
      target.dispatchEvent(new Event('blur'));
    },

    // Writes the highlighted entry back, then the start-up hides the window
    // and sends the paste keys. A write that fails stops it all: the window
    // stays, and nothing is pasted.
    async pasteItem(event) {
      const entry = entryAt(h.value);
      if (!entry) {
        return;
      }
      const [operation, ...args] = pasteWrite(entry, Boolean(event?.shiftKey));
      try {
        // The page holds no picture: the shell puts the stored one on the clipboard as it is.
        if (entry.type === 'I' && entry.addition === '') {
          await execute(additionStatement, [String(entry.id)], { toClipboard: true });
        } else {
          await clipboard[operation](...args);
        }
      } catch (error) {
        warn(`olix: the entry could not be put on the clipboard: ${error}`);
        return;
      }
      actions.resetView();
      target.dispatchEvent(new Event('olix:paste'));
    },

    // No confirmation; the highlight stays where it was.
    async deleteItem(index = h.value) {
      const entry = entryAt(index);
      if (!entry) {
        return;
      }
      try {
        await execute(deleteStatement(entry.id));
      } catch (error) {
        warn(`olix: the entry could not be deleted: ${error}`);
        return;
      }
      history.refresh();
      history.giveBackSpace();
    },

    // The bookmark an entry already has is taken off again.
    async toggleTag(index = h.value, tag = 1) {
      const entry = entryAt(index);
      if (!entry) {
        return;
      }
      const next = entry.tag === tag ? 0 : tag;
      try {
        await execute(tagStatement(entry.id, next));
      } catch (error) {
        warn(`olix: the entry could not be bookmarked: ${error}`);
        return;
      }
      history.refresh();
    },

    // On every focus of the window: the settings close, unless the tray has
    // just opened them for this show, and the search learns the application
    // names there are now.
    async refreshApplications() {
      if (!hold?.held.value) {
        settings.open = false;
      }
      let rows;
      try {
        rows = await execute(applicationNamesStatement);
      } catch (error) {
        warn(`olix: the application names could not be read: ${error}`);
        return;
      }
      history.applications.value = rows.map((row) => row[0]);
    },
  };
  return actions;
}
