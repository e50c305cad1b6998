// window.__olixTest: the one door of the browser tests (tests/e2e) into the
// page. The page publishes none of its state on `window`; a test reads and
// drives it through these functions only:
//
//   invoke(cmd, args)     the shell's command call, as the page makes it
//   listen(name, handler) a listener for the shell's events, as the page adds one
//   screen()    a read-only view of the mounted screen, undefined before it is
//               mounted. Desktop: search, tag, h, status, offset, list (with
//               its offset), count, applications, refresh (how often the
//               history was reloaded), problem. Phone: listening, mode,
//               speaking, processing, entries, selectedLangs, showLangPicker, log.
//   settings()  the desktop settings themselves (undefined on the phone): a
//               test changes them as the overlay's controls do
//   refresh()   reads the history page again, as after any change to the table
//
// It is installed only when the page's address asks for it with `test`
// (http://127.0.0.1:PORT/?token=TOKEN&test). The desktop program loads its
// page from a fixed address without it, so the same page build serves both.
import { reactive } from 'vue';

// The desktop screen as the hook's screen() shows it, over the parts that own
// it: history (useHistory) and the search box's `status` (useSearchBox).
// Writable where the parts are.
export function desktopView({ history, status }) {
  return reactive({
    search: history.search,
    tag: history.tag,
    h: history.h,
    offset: history.offset,
    list: history.list,
    count: history.count,
    applications: history.applications,
    problem: history.problem,
    refresh: history.refreshes,
    status,
  });
}

export function wantsTestHook(location = globalThis.location) {
  return new URLSearchParams(location?.search ?? '').has('test');
}

// Puts the hook on `target` with the shell bridge {invoke, listen}. Answers
// show(parts): the mounted screen hands over {screen, settings, refresh}.
export function installTestHook(target, { invoke, listen }) {
  let parts = {};
  target.__olixTest = Object.freeze({
    invoke,
    listen,
    screen: () => parts.screen?.(),
    settings: () => parts.settings?.(),
    refresh: () => parts.refresh?.(),
  });
  return (shown) => {
    parts = shown;
  };
}
