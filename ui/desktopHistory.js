// The history parts of the desktop screen's set-up: the database, the
// clipboard capture and the page query, in the order the set-up calls them.
import { watch } from 'vue';
import { createCapture, exclusionPatterns } from './capture.js';
import { linkMetadataBase } from './config.js';
import { debounce } from './debounce.js';
import { executeOver } from './history.js';
import { createHistoryQuery, QUERY_WAIT_MS } from './historyQuery.js';
import { createHistoryStore } from './historyStore.js';
import { createLinkMetadata } from './linkMetadata.js';
import * as shellClipboard from './shell/clipboard.js';
import { invoke as shellInvoke } from './shell/core.js';
import * as shellLog from './shell/log.js';

// A problem of the history in the program's log, and its end.
function logProblem(text) {
  const line = text ?? 'Copies are saved again.';
  (text ? shellLog.warn(line) : shellLog.info(line)).catch(() => {});
}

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
  logLine = logProblem,
} = {}) {
  const shellExecute = executeOver(invoke);
  let store;
  let ready = Promise.resolve();
  let capture;
  // Every statement of the screen, the entry actions' too.
  const execute = (query, params) => (store ? store.execute(query, params) : shellExecute(query, params));

  return {
    execute,

    // Not awaited: the capture and the page query wait for it themselves.
    // state.problem holds what keeps copies out, shown where the list would be.
    openDatabase(state) {
      store = createHistoryStore({
        execute: shellExecute,
        startCapture: () => capture?.(),
        onProblem: (text) => {
          state.problem = text;
          logLine(text);
          if (text) {
            // Nothing stays at hand that the strip does not show.
            state.list = Object.assign([], { offset: 0 });
            state.count = 0;
          } else {
            state.refresh += 1;
          }
        },
        warn,
      });
      ready = store.ready;
    },

    startClipboard(state, settings) {
      const reported = new Set();
      let patterns = exclusionPatterns(settings, { reported, warn });
      watch([() => settings.excludeApps, () => settings.excludeTexts], () => {
        patterns = exclusionPatterns(settings, { reported, warn });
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
