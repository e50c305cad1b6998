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

// Runs the schema statements in order and then starts one capture of what
// the clipboard holds now. Answers a promise that settles (never rejects) once
// the schema is done or a statement of it failed: the page's queries and
// captures wait for it, and must still run when the schema could not be made.
export function initDatabase(execute, { startCapture = () => {}, warn = console.warn } = {}) {
  const done = (async () => {
    for (const statement of schemaStatements) {
      try {
        await execute(statement);
      } catch (error) {
        warn(`olix: the history schema could not be made: ${error}`);
        return false;
      }
    }
    return true;
  })();
  done.then((made) => made && startCapture());
  return done;
}
