// The history file as the rest of the page reaches it: every statement goes
// through here, so that what keeps copies out (a file this page cannot use,
// a full disk, a read-only file) is told to the user once, such a file is
// never written to, and the next copy tries again: the first one stored
// clears the problem. A read-only history is still read, and so is one that
// another writer holds while copies wait for it.
import { fillSearchIndex, insertStatement } from './history.js';
import { initDatabase, isBusy, isCopyGone, isHeld, problemOf, problemTexts, showsHistory } from './historyFile.js';

// deps: execute(query, params, options) of the shell, startCapture() after the first
// schema, onProblem(text or null) whenever what keeps copies out changes,
// logWarning(line) for the program's log, warn(message).
export function createHistoryStore({
  execute,
  startCapture = () => {},
  onProblem = () => {},
  logWarning = () => {},
  warn = console.warn,
}) {
  let problem = null;
  let opened = false;
  let opening = null;
  // A start tried again after a failed one says the same once.
  const logged = new Set();
  const logOnce = (line) => {
    if (!logged.has(line)) {
      logged.add(line);
      logWarning(line);
    }
  };

  function report(text) {
    if (text !== problem) {
      problem = text;
      onProblem(text);
    }
  }

  function open(first = false) {
    let told = false;
    const tell = (text) => {
      told = true;
      report(text);
    };
    opening ??= initDatabase(execute, {
      startCapture: first ? startCapture : () => {},
      warn,
      onProblem: tell,
      logWarning: logOnce,
    }).then(
      (made) => {
        opened = made;
        opening = null;
        if (made && !told) {
          report(null);
        }
        return made;
      },
    );
    return opening;
  }

  const ready = open(true);

  const store = {
    // Settles once the first schema is made or has failed: true when it was made.
    ready,
    problem: () => problem,

    // While copies cannot be saved only captures reach the file, to find out
    // whether they can again.
    async execute(query, params, options) {
      const capture = query === insertStatement;
      if (!opened && !(await open())) {
        throw new Error(problem ?? 'the history cannot be opened');
      }
      if (problem && !capture && !showsHistory(problem)) {
        throw new Error(problem);
      }
      let rows;
      try {
        rows = await execute(query, params, options);
      } catch (error) {
        // A copy that meets another writer waits, and the waiting copies tell it.
        if (capture && !isBusy(error) && !isCopyGone(error)) {
          report(problemOf(error));
        }
        throw error;
      }
      if (capture) {
        report(null);
      }
      return rows;
    },

    // Copies wait for another writer, `lost` of them let go meanwhile; or,
    // with null, none waits any more.
    held(lost) {
      if (lost !== null) {
        report(problemTexts.held(lost));
      } else if (isHeld(problem)) {
        report(null);
      }
    },
  };
  // Entries from before the search index go into it once the history is open,
  // while the page is used; until then a search reads them directly.
  ready.then((made) => made && fillSearchIndex(store.execute, { warn }));
  return store;
}
