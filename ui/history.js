// The history table, its indexes and the repeat trigger, and every statement
// the page sends about it. All of them travel through the back end's
// `execute`; values from outside are always bound as parameters.

export const createTableStatement = [
  'CREATE TABLE IF NOT EXISTS olix (',
  '  id INTEGER PRIMARY KEY AUTOINCREMENT,',
  '  text TEXT NOT NULL, -- can be empty string',
  '  addition TEXT NOT NULL, -- can be empty string',
  '  application TEXT NOT NULL,',
  "  type CHAR(1) NOT NULL, -- 'T'ext, 'R'ich text, 'H'TML, 'I'mage, 'F'ile + 'L'ink, 'C'olor + 'V'ideo, 'A'udio",
  "  device CHAR(1) NOT NULL, -- 'W'indows, 'M'ac, 'L'inux, 'A'ndroid, 'I'OS",
  '  tag INTEGER DEFAULT 0,',
  '  updates INTEGER DEFAULT 0,',
  '  updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP',
  ');',
].join('\n');

// The time of a capture, UTC with milliseconds ("2024-05-06 07:08:09.123"),
// which sorts after the whole-second times of older files. A capture in the
// same millisecond as the newest entry (or while the clock is a little behind
// it) goes one millisecond past it, so the newest capture is always first;
// a clock set back by more than a second gives the clock's time.
export const captureTime = [
  "strftime('%Y-%m-%d %H:%M:%f', (",
  '    SELECT CASE WHEN newest >= clock AND newest < clock + 1.0 / 86400',
  '      THEN newest + 1.0 / 86400000 ELSE clock END',
  "    FROM (SELECT julianday('now') AS clock, julianday(max(updated_at)) AS newest FROM olix)))",
].join('\n');

// A capture of a text seen before only moves the stored entry to the front:
// every row with the same text (and the same addition, when the new one has
// one) counts one more repeat, and the insert is dropped without an error.
export const createTriggerStatement = [
  'CREATE TRIGGER ins',
  'BEFORE INSERT ON olix',
  'BEGIN',
  '  UPDATE olix',
  `  SET updates = updates + 1, updated_at = ${captureTime}`,
  "  WHERE text = NEW.text AND (NEW.addition IS '' OR addition = NEW.addition);",
  '',
  '  SELECT RAISE(IGNORE)',
  '  WHERE changes() > 0;',
  'END;',
].join('\n');

// Sent in this order, each after the previous one has answered. The table and
// indexes are made only when missing; the trigger is always made afresh, so
// the one in force is the running version's.
export const schemaStatements = Object.freeze([
  createTableStatement,
  'CREATE INDEX IF NOT EXISTS index_updated_at ON olix (updated_at DESC);',
  'CREATE INDEX IF NOT EXISTS index_updates_updated_at ON olix (updates DESC, updated_at DESC);',
  'CREATE INDEX IF NOT EXISTS index_type_tag_updated_at ON olix (type, tag, updated_at DESC);',
  'CREATE INDEX IF NOT EXISTS index_type_tag_updates_updated_at ON olix (type, tag, updates DESC, updated_at DESC);',
  // The trigger's repeat check looks rows up by text on every capture.
  'CREATE INDEX IF NOT EXISTS index_text ON olix (text);',
  'DROP TRIGGER IF EXISTS ins;',
  createTriggerStatement,
]);

// Parameters: type, text, addition, application, device.
export const insertStatement =
  'INSERT INTO olix (type, text, addition, application, device, updated_at) ' +
  `VALUES (?, ?, ?, ?, ?, ${captureTime})`;
export const applicationNamesStatement = 'SELECT DISTINCT application FROM olix';
export const eraseStatement = 'DELETE FROM olix';

function integer(value, what) {
  const number = Number(value);
  if (!Number.isSafeInteger(number)) {
    throw new TypeError(`${what} must be an integer, not ${JSON.stringify(value)}`);
  }
  return number;
}

export function deleteStatement(id) {
  return `DELETE FROM olix WHERE id = ${integer(id, 'the entry id')}`;
}

export function tagStatement(id, tag) {
  return `UPDATE olix SET tag = ${integer(tag, 'the tag')} WHERE id = ${integer(id, 'the entry id')}`;
}

// execute(query, params) over the shell's `execute`; params only where the
// statement has placeholders.
export function executeOver(invoke) {
  return (query, params) => invoke('execute', params === undefined ? { query } : { query, params });
}

// The layout of the history this page writes, kept in the file's
// user_version; a file with a higher one was written by a newer Olix.
export const schemaVersion = 1;
const historyColumns = ['id', 'text', 'addition', 'application', 'type', 'device', 'tag', 'updates', 'updated_at'];

// What the user is told when copies cannot be saved.
export const problemTexts = Object.freeze({
  full: 'Copies are not saved: the disk is full. Olix saves them again once there is room.',
  newer: 'Copies are not saved: olix.db was written by a newer version of Olix. Olix leaves the file as it is.',
  table:
    'Copies are not saved: the history table in olix.db is not one this version of Olix can use. ' +
    'Olix leaves the file as it is.',
  unusable: (reason) =>
    `Copies are not saved: olix.db cannot be used (${reason}). ` +
    'Olix leaves the file as it is and tries again with the next copy.',
});

const errorText = (error) => String(error?.message ?? error);
export const isDiskFull = (error) => /database or disk is full/i.test(errorText(error));

// The engine's own words in an error of `execute` ("SQLite failure: `…`").
export function reasonOf(error) {
  const text = errorText(error);
  return /`([^`]*)`/.exec(text)?.[1] ?? text;
}

export const problemOf = (error) => (isDiskFull(error) ? problemTexts.full : problemTexts.unusable(reasonOf(error)));

// Reads, without writing a byte, whether this page can use the file:
// {version, problem}, problem null when it can.
export async function inspectDatabase(execute) {
  let version;
  let columns;
  try {
    version = Number((await execute('PRAGMA user_version'))?.[0]?.[0] ?? 0);
    columns = (await execute("SELECT name, \"notnull\", dflt_value, pk FROM pragma_table_info('olix')")) ?? [];
  } catch (error) {
    return { version: 0, problem: problemOf(error) };
  }
  if (version > schemaVersion) {
    return { version, problem: problemTexts.newer };
  }
  if (columns.length > 0) {
    const names = new Set(columns.map(([name]) => name));
    const missing = historyColumns.some((name) => !names.has(name));
    // A column of its own that every insert of this page would leave empty.
    const demanding = columns.some(
      ([name, notNull, fallback, key]) => !historyColumns.includes(name) && notNull === '1' && fallback === '' && key === '0',
    );
    if (missing || demanding) {
      return { version, problem: problemTexts.table };
    }
  }
  return { version, problem: null };
}

// Checks the file, runs the schema statements in order and then starts one
// capture of what the clipboard holds now. A file this page cannot use is
// not written to. Answers a promise that settles (never rejects) with
// whether the schema was made; onProblem(text) hears why not.
export function initDatabase(execute, { startCapture = () => {}, warn = console.warn, onProblem = () => {} } = {}) {
  const done = (async () => {
    const { version, problem } = await inspectDatabase(execute);
    if (problem) {
      onProblem(problem);
      return false;
    }
    for (const statement of schemaStatements) {
      try {
        await execute(statement);
      } catch (error) {
        warn(`olix: the history schema could not be made: ${error}`);
        onProblem(problemOf(error));
        return false;
      }
    }
    if (version < schemaVersion) {
      try {
        await execute(`PRAGMA user_version = ${schemaVersion}`);
      } catch (error) {
        // The history works without it; the next start tries again.
        warn(`olix: the history's version could not be written: ${error}`);
      }
    }
    return true;
  })();
  done.then((made) => made && startCapture());
  return done;
}
