// The history file's check at a start, and what the user is told when
// copies cannot be saved: whether this page can use olix.db, the schema made
// in it, and which of `execute`'s errors mean what.
import { applicationId, schemaStatements, schemaVersion, tablesStatement } from './history.js';

// The history table's columns this page reads and writes.
const historyColumns = ['id', 'text', 'addition', 'application', 'type', 'device', 'tag', 'updates', 'updated_at'];

const heldText = 'New copies wait: olix.db is locked by another writer. Olix saves them as soon as it is free.';

// What the user is told when copies cannot be saved.
export const problemTexts = Object.freeze({
  full: 'Copies are not saved: the disk is full. Olix saves them again once there is room.',
  newer: 'Copies are not saved: olix.db was written by a newer version of Olix. Olix leaves the file as it is.',
  table:
    'Copies are not saved: the history table in olix.db is not one this version of Olix can use. ' +
    'Olix leaves the file as it is.',
  foreign:
    'Copies are not saved: olix.db holds tables of another program. Olix leaves the file as it is; ' +
    'move it elsewhere and Olix starts a new history (README, "Data").',
  marked:
    "Copies are not saved: olix.db is marked as another program's file. Olix leaves the file as it is; " +
    'move it elsewhere and Olix starts a new history (README, "Data").',
  readOnly:
    'New copies are not saved: olix.db is read-only. Olix shows the history it holds and leaves the file as it is; ' +
    'make it writable and copies are saved again (README, "Data").',
  // With how many copies were lost meanwhile: more waited than are kept.
  held: (lost = 0) =>
    `${heldText}${lost === 0 ? '' : ` ${lost === 1 ? '1 copy was' : `${lost} copies were`} lost: more waited than Olix keeps.`}`,
  unusable: (reason) =>
    `Copies are not saved: olix.db cannot be used (${reason}). ` +
    'Olix leaves the file as it is and tries again with the next copy.',
});

const errorText = (error) => String(error?.message ?? error);
// The engine's words, or the system's where the file could not even be made.
export const isDiskFull = (error) => /database or disk is full|No space left on device/i.test(errorText(error));
export const isReadOnly = (error) => /attempt to write a readonly database/i.test(errorText(error));
// Another connection held the write lock past the busy wait, or the
// statement threads were all held: either lets go, and a copy tried again
// later is stored.
export const isBusy = (error) =>
  /database is locked|^refused: the statement (waited .* for a thread|ran past .* while (another waited .* for a thread|too many other long statements were running))/i.test(
    errorText(error),
  );
// A copy that is gone before it could be stored (its clipboard snapshot, or
// the back end's keeping of it): the copy's loss, not the file's fault.
export const isCopyGone = (error) => /is no longer kept|no copy waits with the number/i.test(errorText(error));
export const isHeld = (problem) => typeof problem === 'string' && problem.startsWith(heldText);
// A problem under which the history is still shown: only new copies are kept out, or wait.
export const showsHistory = (problem) => problem === problemTexts.readOnly || isHeld(problem);

// The engine's own words in an error of `execute` ("SQLite failure: `…`").
export function reasonOf(error) {
  const text = errorText(error);
  return /`([^`]*)`/.exec(text)?.[1] ?? text;
}

export function problemOf(error) {
  if (isDiskFull(error)) {
    return problemTexts.full;
  }
  return isReadOnly(error) ? problemTexts.readOnly : problemTexts.unusable(reasonOf(error));
}

// A table or view of the file is this page's when it is the history, one of
// the history's own (the counts, the search index and its parts) or the
// engine's.
const isOurs = (name) => name === 'olix' || name.startsWith('olix_') || name.startsWith('sqlite_');

// What the start's check reads of the file, in one call: its version and
// mark, the history's columns, its tables and views, the names of all its
// objects and its journal mode.
export const inspectionStatements = Object.freeze([
  'PRAGMA user_version',
  'PRAGMA application_id',
  "SELECT name, \"notnull\", dflt_value, pk FROM pragma_table_info('olix')",
  tablesStatement,
  'SELECT name FROM sqlite_master',
  'PRAGMA journal_mode',
]);

// Reads, without writing a byte, whether this page can use the file:
// {version, marked, strangers, names, journal, problem}, problem null when
// it can; marked when it carries our application_id. A file is ours when it
// carries our application_id, or (written by an older version) no
// application_id, a user_version and a history table this page can use; the
// tables of such a file that are not ours are its strangers, left alone. A
// file without our mark that holds other tables, or one that another program
// has marked, is that program's. execute takes a list of statements and
// answers each one's rows.
export async function inspectDatabase(execute) {
  let answers;
  try {
    answers = await execute(inspectionStatements);
  } catch (error) {
    return { version: 0, problem: problemOf(error) };
  }
  const [versionRows, ownerRows, columns = [], tables = [], objects = [], journalRows] = answers ?? [];
  const version = Number(versionRows?.[0]?.[0] ?? 0);
  const owner = Number(ownerRows?.[0]?.[0] ?? 0);
  const names = new Set(objects.map(([name]) => name));
  const journal = String(journalRows?.[0]?.[0] ?? '').toLowerCase();
  const strangers = tables.map(([name]) => name).filter((name) => !isOurs(name));
  if (owner !== 0 && owner !== applicationId) {
    return { version, problem: strangers.length > 0 ? problemTexts.foreign : problemTexts.marked };
  }
  if (version > schemaVersion) {
    return { version, problem: problemTexts.newer };
  }
  const columnNames = new Set(columns.map(([name]) => name));
  const missing = historyColumns.some((name) => !columnNames.has(name));
  // A column of its own that every insert of this page would leave empty.
  const demanding = columns.some(
    ([name, notNull, fallback, key]) => !historyColumns.includes(name) && notNull === '1' && fallback === '' && key === '0',
  );
  const usable = columns.length === 0 || !(missing || demanding);
  const ours = owner === applicationId || (version > 0 && columns.length > 0 && usable);
  if (strangers.length > 0 && !ours) {
    return { version, problem: problemTexts.foreign };
  }
  if (!usable) {
    return { version, problem: problemTexts.table };
  }
  return { version, marked: owner === applicationId, strangers, names, journal, problem: null };
}

// "CREATE … IF NOT EXISTS name" does nothing where the file has that name
// already: such a statement is left out, so a start that finds the schema
// made sends a few statements instead of every one.
const createdName = /^CREATE\s+(?:VIRTUAL\s+)?(?:TABLE|INDEX|TRIGGER|VIEW)\s+IF\s+NOT\s+EXISTS\s+(\w+)/i;
const droppedName = /^DROP\s+(?:TABLE|INDEX|TRIGGER|VIEW)\s+IF\s+EXISTS\s+(\w+)/i;

// The schema statements this file still needs, in their order.
export function neededStatements(statements, present) {
  const there = new Set(present);
  return statements.filter((statement) => {
    const dropped = droppedName.exec(statement)?.[1];
    if (dropped) {
      there.delete(dropped);
    }
    const created = createdName.exec(statement)?.[1];
    return !(created && there.has(created));
  });
}

// Checks the file, makes what the schema still lacks in it and then starts
// one capture of what the clipboard holds now. A file this page cannot use is
// not written to. execute takes a statement, or a list of statements that
// go in one call and answer each one's rows. The schema, the history's
// version and its mark are written in one transaction: all or, when any
// fails, none. Answers a promise that settles (never rejects) with whether
// the history can be read; onProblem(text) hears why not, or why copies
// cannot be added to a history that is shown (a read-only file);
// logWarning(line) names the tables beside the history that are not ours.
export function initDatabase(
  execute,
  { startCapture = () => {}, warn = console.warn, onProblem = () => {}, logWarning = () => {} } = {},
) {
  const done = (async () => {
    const { version, marked, strangers, names, journal, problem } = await inspectDatabase(execute);
    if (problem) {
      onProblem(problem);
      return false;
    }
    if (strangers.length > 0) {
      logWarning(`olix.db holds tables that are not Olix's: ${strangers.join(', ')}. Olix leaves them as they are.`);
    }
    const writes = neededStatements(schemaStatements, version > 0 ? names : []);
    if (version < schemaVersion) {
      writes.push(`PRAGMA user_version = ${schemaVersion}`);
    }
    if (!marked) {
      writes.push(`PRAGMA application_id = ${applicationId}`);
    }
    try {
      await execute(['BEGIN IMMEDIATE', ...writes, 'COMMIT']);
    } catch (error) {
      if (isReadOnly(error)) {
        // A history that cannot be written is still shown as it stands.
        onProblem(problemTexts.readOnly);
        return true;
      }
      warn(`olix: the history schema could not be made: ${error}`);
      onProblem(problemOf(error));
      return false;
    }
    // The file is this page's now: WAL lets a capture and the page's queries
    // overlap. The back end switches only a new file; one of ours that came
    // in another mode (a copy put back, say) is switched here.
    if (journal !== 'wal') {
      try {
        await execute('PRAGMA journal_mode=WAL');
      } catch (error) {
        warn(`olix: the history's journal mode could not be set: ${error}`);
      }
    }
    return true;
  })();
  done.then((made) => made && startCapture());
  return done;
}
