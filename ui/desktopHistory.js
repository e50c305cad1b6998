// The history parts of the desktop screen's set-up: the database, the
// clipboard capture and the page query, in the order the set-up calls them.
import { watch } from 'vue';
import { createCapture, exclusionPatterns } from './capture.js';
import { linkMetadataBase } from './config.js';
import { debounce } from './debounce.js';
import { executeOver, initDatabase } from './history.js';
import { createHistoryQuery, QUERY_WAIT_MS } from './historyQuery.js';
import { createLinkMetadata } from './linkMetadata.js';
import * as shellClipboard from './shell/clipboard.js';
import { invoke as shellInvoke } from './shell/core.js';

// Hooks for setUpDesktopState. Everything from outside can be replaced, for tests.
export function historyParts({
  invoke = shellInvoke,
  clipboard = shellClipboard,
  lookupLink = createLinkMetadata({ base: linkMetadataBase() }),
  device = () => globalThis.window?.device ?? '',
  onCopy = () => globalThis.window?.dispatchEvent(new Event('olix:copy')),
  timers = globalThis,
  log = console.log,
  warn = console.warn,
} = {}) {
  const execute = executeOver(invoke);
  let ready = Promise.resolve();
  let capture;

  return {
    // Not awaited: the capture and the page query wait for it themselves.
    openDatabase() {
      ready = initDatabase(execute, { startCapture: () => capture?.(), warn });
    },

    startClipboard(state) {
      const reported = new Set();
      let patterns = exclusionPatterns(state.settings, { reported, warn });
      watch([() => state.settings.excludeApps, () => state.settings.excludeTexts], () => {
        patterns = exclusionPatterns(state.settings, { reported, warn });
      });
      capture = createCapture({
        clipboard,
        app: () => invoke('app', {}),
        execute,
        ready,
        device,
        exclusions: () => patterns,
        lookupLink,
        onCopy,
        onStored: () => {
          state.refresh += 1;
        },
        warn,
      });
      // The monitor starts once the page hears its changes, so none is missed.
      clipboard
        .onClipboardChange(({ snapshot }) => capture(snapshot))
        .catch((error) => warn(`olix: clipboard changes cannot be heard: ${error}`))
        .then(() => clipboard.startMonitor())
        .catch((error) => warn(`olix: the clipboard monitor did not start: ${error}`));
    },

    afterSetup(state) {
      const query = createHistoryQuery({ state, execute, ready, log, warn });
      // The newest page query sent, answered or not.
      let latest = Promise.resolve();
      const run = debounce(
        () => {
          latest = query.historyQuery().catch((error) => warn(`olix: the history page failed: ${error}`));
          return latest;
        },
        QUERY_WAIT_MS,
        timers,
      );
      watch([() => state.search, () => state.offset, () => state.tag, () => state.refresh], () => run());
      run();
      // Resolves once the screen holds the newest history: a page query still
      // waiting out the debounce goes now. A hidden web view runs its timers
      // late, and the window is about to be shown.
      state.latestHistory = () => run.flush() ?? latest;
      return query;
    },
  };
}
