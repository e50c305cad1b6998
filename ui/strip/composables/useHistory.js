// The history as the desktop screen shows it: the database with what keeps
// copies out of it, the clipboard capture, and the page of entries under the
// search text and filter, with the strip that stands for the whole result.
// Set up in this order: the database, the capture, then the page query.
import { reactive, readonly, toRef, watch } from 'vue';
import { carriedCopiesOver, createCapture, exclusionPatterns } from '../capture.js';
import { linkMetadataBase } from '../../config.js';
import { debounce } from '../debounce.js';
import { executeOver } from '../history.js';
import { showsHistory } from '../historyFile.js';
import { createHistoryQuery, PAGE_SIZE, QUERY_WAIT_MS } from '../historyQuery.js';
import { createHistorySpace } from '../historySpace.js';
import { createHistoryStore } from '../historyStore.js';
import { createImageStore } from '../imageStore.js';
import { createLinkMetadata } from '../linkMetadata.js';
import * as shellClipboard from '../../shell/clipboard.js';
import { invoke as shellInvoke } from '../../shell/core.js';
import * as shellLog from '../../shell/log.js';
import { resolveData } from '../../shell/path.js';
import { attachStrip, followPageSize } from '../strip.js';

// Under this key in the desktop app, for its components to inject.
export const historyKey = Symbol('history');

// A problem of the history in the program's log, and its end.
function logProblem(text) {
  const line = text ?? 'Copies are saved again.';
  (text ? shellLog.warn(line) : shellLog.info(line)).catch(() => {});
}

// A warning in the program's log, and a line of news.
const warnInLog = (line) => shellLog.warn(line).catch(() => {});
const infoInLog = (line) => shellLog.info(line).catch(() => {});

const emptyPage = () => Object.assign([], { offset: 0 });

// The texts of the history's problems name its file as "olix.db"; the user
// is told where it lies.
const HISTORY_FILE = 'olix.db';

// settings: the desktop settings (the exclusions are read from them).
// Everything from outside can be replaced, for tests.
export function useHistory({
  settings,
  invoke = shellInvoke,
  clipboard = shellClipboard,
  lookupLink = createLinkMetadata({ base: linkMetadataBase() }),
  device = () => globalThis.window?.device ?? '',
  onCopy = () => globalThis.window?.dispatchEvent(new Event('olix:copy')),
  timers = globalThis,
  log = console.log,
  warn = console.warn,
  logLine = logProblem,
  logWarning = warnInLog,
  logInfo = infoInLog,
  // The history file's full path; its name alone where the shell cannot say.
  historyFile = () => resolveData(HISTORY_FILE),
}) {
  const state = reactive({
    search: '',
    tag: 0,
    // The highlighted card's index in the page.
    h: 0,
    list: emptyPage(),
    // Unknown until the first count comes: the bar shows none and the trailing spacer has no width.
    count: undefined,
    // The first entry of the page to load; the first page query makes it 0.
    offset: undefined,
    // How many entries the page holds: as many as the strip's width shows
    // and as many again (strip.js), once the strip is there.
    pageSize: PAGE_SIZE,
    applications: [],
    // One more after every change to the table: the page is read again.
    refresh: 0,
    // What keeps copies from being saved, told in place of the list; null when nothing.
    problem: null,
    // The strip element, once it is rendered.
    ref: undefined,
    // The time the cards' ages count from. A hidden strip is not drawn, so
    // it is taken again for every show and with every page read.
    now: Date.now(),
  });

  // Each problem told in its turn, with the file named by its full path.
  const file = Promise.resolve()
    .then(historyFile)
    .catch(() => HISTORY_FILE);
  let telling = Promise.resolve();
  const tell = (text) => {
    telling = telling
      .then(() => file)
      .then((path) => {
        const named = text && text.replace(HISTORY_FILE, path);
        state.problem = named;
        logLine(named);
      });
  };

  // The database. Not awaited: the capture and the page query wait for it themselves.
  const shellExecute = executeOver(invoke);
  let capture;
  // How many captures are under way: the file is rebuilt only when none is.
  let capturing = 0;
  const captureCounted = async (snapshot) => {
    capturing += 1;
    try {
      return await capture(snapshot);
    } finally {
      capturing -= 1;
    }
  };
  // The capture of what the clipboard holds at start, once it is under way.
  let startCaptured;
  const store = createHistoryStore({
    execute: shellExecute,
    startCapture: () => {
      startCaptured = capture && captureCounted();
    },
    onProblem: (text) => {
      tell(text);
      if (text && !showsHistory(text)) {
        // Nothing stays at hand that the strip does not show.
        state.list = emptyPage();
        state.count = 0;
      } else {
        state.refresh += 1;
      }
    },
    logWarning,
    warn,
  });
  const { ready } = store;
  // Every statement of the screen, the entry actions' too.
  const execute = (query, params, options) => store.execute(query, params, options);

  // The capture, with the exclusions as the settings have them now.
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
    onHeld: (lost) => store.held(lost),
    onReleased: () => store.held(null),
    warn,
    timers,
    carried: carriedCopiesOver(invoke),
  });
  // The monitor starts once the page hears its changes, so none is missed.
  const watching = clipboard
    .onClipboardChange(({ snapshot }) => captureCounted(snapshot))
    .catch((error) => warn(`olix: clipboard changes cannot be heard: ${error}`))
    .then(() => clipboard.startMonitor())
    .catch((error) => warn(`olix: the clipboard monitor did not start: ${error}`));
  // The start's own work: the file checked, the monitor watching and what the
  // clipboard held at start stored, or each of them failed.
  const started = Promise.all([watching, ready.then(() => startCaptured)]).then(
    () => {},
    () => {},
  );

  // The space of what is deleted goes back to the system; an older history
  // is rebuilt once, when nothing else is under way.
  const space = createHistorySpace({
    execute,
    quiet: () => capturing === 0 && store.problem() === null,
    log: logInfo,
    warn,
    timers,
  });
  ready.then((made) => made && space.compactOnce());

  // The images of the page, each read once; a card shows its image once it is in.
  const withheld = (entry) => entry.type === 'I' && entry.addition === '';
  const images = createImageStore({
    execute,
    warn,
    onImage: (id, image) => {
      for (const entry of state.list) {
        if (entry.id === id && withheld(entry)) {
          entry.image = image;
        }
      }
    },
  });
  const decorate = (entries) => {
    images.keep(entries.filter(withheld).map((entry) => entry.id));
    return entries.map((entry) => (withheld(entry) ? { ...entry, image: images.known(entry.id) } : entry));
  };

  // The page query, again after every change of what it depends on.
  const query = createHistoryQuery({ state, execute, ready, log, warn, decorate });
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
  watch([() => state.search, () => state.offset, () => state.tag, () => state.refresh, () => state.pageSize], () =>
    run(),
  );
  watch(
    () => state.list,
    () => {
      state.now = Date.now();
    },
  );
  run();

  return {
    // What the bar, the cards, the keys and the strip's scroll change.
    search: toRef(state, 'search'),
    tag: toRef(state, 'tag'),
    h: toRef(state, 'h'),
    offset: toRef(state, 'offset'),
    // Learnt anew on every focus of the window.
    applications: toRef(state, 'applications'),
    // What the rest only reads.
    list: readonly(toRef(state, 'list')),
    count: readonly(toRef(state, 'count')),
    pageSize: readonly(toRef(state, 'pageSize')),
    problem: readonly(toRef(state, 'problem')),
    refreshes: readonly(toRef(state, 'refresh')),
    strip: readonly(toRef(state, 'ref')),
    now: readonly(toRef(state, 'now')),

    execute,
    started,
    // Reads the page again, after a change to the table.
    refresh() {
      state.refresh += 1;
    },
    // After entries were deleted: the file gives their space back.
    giveBackSpace: () => space.giveBack(),
    // Resolves once the screen holds the newest history, with its ages as
    // they are now: a page query still waiting out the debounce goes now. A
    // hidden web view runs its timers late, and the window is about to be shown.
    latest: () => {
      state.now = Date.now();
      return run.flush() ?? latest;
    },
    // Called once with the strip element: its scroll says which page to
    // load, its width how much of it.
    attachStrip: (element) => {
      attachStrip(state, element);
      followPageSize(state, element);
    },
  };
}
