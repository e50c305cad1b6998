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

// How many entries there are of each type, tag and repeat state, kept by
// triggers, so that counting the history or a filter reads a few rows instead
// of every entry. The triggers stay in the file, so an older Olix writing it
// keeps the counts true. They are true while the delete trigger is there: it
// is made last, and erasing takes it away (a delete trigger would make
// SQLite delete entry by entry), so where it is missing they are counted
// afresh first.
const countKey = (row) => `type IS ${row}.type AND tag IS ${row}.tag AND repeated IS (${row}.updates > 0)`;
const countUp = (row) =>
  [
    `  UPDATE olix_count SET entries = entries + 1 WHERE ${countKey(row)};`,
    '  INSERT INTO olix_count (type, tag, repeated, entries)',
    `  SELECT ${row}.type, ${row}.tag, ${row}.updates > 0, 1 WHERE changes() = 0;`,
  ].join('\n');
const countDown = (row) => `  UPDATE olix_count SET entries = entries - 1 WHERE ${countKey(row)};`;
const missing = (trigger) => `NOT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = '${trigger}')`;
const countDeleteTrigger = [
  'CREATE TRIGGER IF NOT EXISTS olix_count_delete',
  'AFTER DELETE ON olix',
  'BEGIN',
  countDown('OLD'),
  'END;',
].join('\n');
const countRepair = Object.freeze([
  // Counting afresh in one statement, so that no capture meanwhile is lost or counted twice.
  'CREATE VIEW IF NOT EXISTS olix_recount AS SELECT 1 AS now;',
  [
    'CREATE TRIGGER IF NOT EXISTS olix_recount',
    'INSTEAD OF INSERT ON olix_recount',
    'BEGIN',
    '  DELETE FROM olix_count;',
    '  INSERT INTO olix_count (type, tag, repeated, entries)',
    '  SELECT type, tag, updates > 0, count(*) FROM olix GROUP BY 1, 2, 3;',
    'END;',
  ].join('\n'),
  `INSERT INTO olix_recount (now) SELECT 1 WHERE ${missing('olix_count_delete')};`,
  countDeleteTrigger,
]);
export const countStatements = Object.freeze([
  'CREATE TABLE IF NOT EXISTS olix_count (type TEXT, tag INTEGER, repeated INTEGER, entries INTEGER NOT NULL);',
  ['CREATE TRIGGER IF NOT EXISTS olix_count_insert', 'AFTER INSERT ON olix', 'BEGIN', countUp('NEW'), 'END;'].join(
    '\n',
  ),
  [
    'CREATE TRIGGER IF NOT EXISTS olix_count_update',
    'AFTER UPDATE OF type, tag, updates ON olix',
    'WHEN OLD.type IS NOT NEW.type OR OLD.tag IS NOT NEW.tag OR (OLD.updates > 0) IS NOT (NEW.updates > 0)',
    'BEGIN',
    countDown('OLD'),
    countUp('NEW'),
    'END;',
  ].join('\n'),
  ...countRepair,
]);

// The search index: every three characters of each entry's text, exactly as
// they stand (no case folding), so that a search finds its candidates without
// reading every entry. It holds the text up to its first NUL, as far as LIKE
// reads it. Entries from `olix_search_from.id` on are in it; older ones are
// added in steps after a start (searchFillStatement), newest first, while
// the search reads the rest directly.
const indexed = (row) => `${row}.id >= (SELECT id FROM olix_search_from)`;
const indexedText = (row) => `printf('%s', ${row}.text)`;
const searchDeleteTrigger = [
  'CREATE TRIGGER IF NOT EXISTS olix_search_delete',
  'AFTER DELETE ON olix',
  `WHEN ${indexed('OLD')}`,
  'BEGIN',
  `  INSERT INTO olix_search (olix_search, rowid, text) VALUES ('delete', OLD.id, ${indexedText('OLD')});`,
  'END;',
].join('\n');
// The search index lets go of every entry at once instead of one by one: it
// starts again after the newest entry, and the entries go into it again in
// steps (none when the history is erased).
export const searchResetStatement =
  'UPDATE olix_search_from SET id = max(olix_search_from.id, (SELECT coalesce(max(id), 0) FROM olix)) + 1';
// Like the counts, the index is true while its delete trigger is there.
const searchRepair = Object.freeze([`${searchResetStatement} WHERE ${missing('olix_search_delete')};`, searchDeleteTrigger]);
export const searchStatements = Object.freeze([
  "CREATE VIRTUAL TABLE IF NOT EXISTS olix_search USING fts5(text, content='', tokenize='trigram case_sensitive 1', detail='none');",
  'CREATE TABLE IF NOT EXISTS olix_search_from (id INTEGER NOT NULL);',
  // The newest id is one seek only as a subquery of its own.
  'INSERT INTO olix_search_from (id) SELECT (SELECT coalesce(max(id), 0) + 1 FROM olix) WHERE NOT EXISTS (SELECT 1 FROM olix_search_from);',
  [
    'CREATE TRIGGER IF NOT EXISTS olix_search_insert',
    'AFTER INSERT ON olix',
    `WHEN ${indexed('NEW')}`,
    'BEGIN',
    `  INSERT INTO olix_search (rowid, text) VALUES (NEW.id, ${indexedText('NEW')});`,
    'END;',
  ].join('\n'),
  [
    'CREATE TRIGGER IF NOT EXISTS olix_search_update',
    'AFTER UPDATE OF id, text ON olix',
    'BEGIN',
    `  INSERT INTO olix_search (olix_search, rowid, text) SELECT 'delete', OLD.id, ${indexedText('OLD')}`,
    `  WHERE ${indexed('OLD')};`,
    `  INSERT INTO olix_search (rowid, text) SELECT NEW.id, ${indexedText('NEW')} WHERE ${indexed('NEW')};`,
    'END;',
  ].join('\n'),
  // Moving the start of the index down adds the entries in between, in the
  // same statement; moving it past every entry empties the index at once.
  [
    'CREATE TRIGGER IF NOT EXISTS olix_search_fill',
    'AFTER UPDATE OF id ON olix_search_from',
    'WHEN NEW.id < OLD.id',
    'BEGIN',
    `  INSERT INTO olix_search (rowid, text) SELECT id, ${indexedText('olix')} FROM olix WHERE id >= NEW.id AND id < OLD.id;`,
    'END;',
  ].join('\n'),
  [
    'CREATE TRIGGER IF NOT EXISTS olix_search_reset',
    'AFTER UPDATE OF id ON olix_search_from',
    'WHEN NEW.id > OLD.id',
    'BEGIN',
    "  SELECT RAISE(ABORT, 'the search index starts after the newest entry or not at all')",
    '  WHERE EXISTS (SELECT 1 FROM olix WHERE id >= NEW.id);',
    "  INSERT INTO olix_search (olix_search) VALUES ('delete-all');",
    'END;',
  ].join('\n'),
  ...searchRepair,
]);

// Adds the next older entries to the search index, a few thousand at a time:
// each step a short statement, so that captures and queries go on meanwhile.
const searchFillSize = 2000;
export const searchFillStatement = [
  'UPDATE olix_search_from SET id = coalesce(',
  `  (SELECT id FROM olix WHERE id < olix_search_from.id ORDER BY id DESC LIMIT 1 OFFSET ${searchFillSize - 1}), 0)`,
  'WHERE EXISTS (SELECT 1 FROM olix WHERE id < olix_search_from.id)',
].join('\n');
// One row when entries are still to be added.
export const searchUnfilledStatement =
  'SELECT 1 FROM olix_search_from WHERE EXISTS (SELECT 1 FROM olix WHERE id < olix_search_from.id)';

// A large addition goes to the database in parts, each a statement of its
// own, so that no call holds the program for long; the insert then joins
// them. Captures store one after another, and each clears what an earlier
// one may have left behind before it begins.
const partStatements = Object.freeze([
  'CREATE TABLE IF NOT EXISTS olix_part (capture TEXT NOT NULL, part INTEGER NOT NULL, data TEXT NOT NULL, PRIMARY KEY (capture, part));',
]);
export const clearPartsStatement = 'DELETE FROM olix_part';

// A picture's small copy, kept with its entry, so that its card shows it
// without decoding the whole picture again: made once, the first time the
// card is shown, and gone with its entry. Erasing takes the delete trigger
// away; where it is missing, the copies of entries that went go first.
const thumbDeleteTrigger = [
  'CREATE TRIGGER IF NOT EXISTS olix_thumb_delete',
  'AFTER DELETE ON olix',
  'BEGIN',
  '  DELETE FROM olix_thumb WHERE id = OLD.id;',
  'END;',
].join('\n');
const thumbRepair = Object.freeze([
  `DELETE FROM olix_thumb WHERE ${missing('olix_thumb_delete')} AND id NOT IN (SELECT id FROM olix);`,
  thumbDeleteTrigger,
]);
export const thumbStatements = Object.freeze([
  'CREATE TABLE IF NOT EXISTS olix_thumb (id INTEGER PRIMARY KEY, width INTEGER NOT NULL, height INTEGER NOT NULL, image TEXT NOT NULL);',
  ...thumbRepair,
]);
// Parameter: the entry's id. Answers its picture's size and copy.
export const thumbStatement = 'SELECT width, height, image FROM olix_thumb WHERE id = ?';
// Parameters: width, height, the copy's base64, the entry's id; nothing
// when the entry has gone meanwhile.
export const saveThumbStatement =
  'INSERT OR REPLACE INTO olix_thumb (id, width, height, image) SELECT id, ?, ?, ? FROM olix WHERE id = ?';
// Parameter: the entry's id.
export const additionStatement = 'SELECT addition FROM olix WHERE id = ?';

// Sent in this order, each after the previous one has answered. The tables,
// indexes and the triggers that keep them are made only when missing; the
// repeat trigger is always made afresh, so the one in force is the running
// version's. What comes after the text index, up to the repeat trigger, is
// unknown to an older Olix, which leaves it alone.
export const schemaStatements = Object.freeze([
  createTableStatement,
  'CREATE INDEX IF NOT EXISTS index_updated_at ON olix (updated_at DESC);',
  'CREATE INDEX IF NOT EXISTS index_updates_updated_at ON olix (updates DESC, updated_at DESC);',
  'CREATE INDEX IF NOT EXISTS index_type_tag_updated_at ON olix (type, tag, updated_at DESC);',
  'CREATE INDEX IF NOT EXISTS index_type_tag_updates_updated_at ON olix (type, tag, updates DESC, updated_at DESC);',
  // The trigger's repeat check looks rows up by text on every capture.
  'CREATE INDEX IF NOT EXISTS index_text ON olix (text);',
  // The names of the applications, one seek each.
  'CREATE INDEX IF NOT EXISTS index_application ON olix (application);',
  // The bookmark filters, newest first, without reading the other entries.
  'CREATE INDEX IF NOT EXISTS index_tag_updated_at ON olix (tag, updated_at DESC);',
  // What a card shows of an entry beside its text, newest first. The columns
  // after an image in a row lie behind it: read from the row, each would read
  // the whole image.
  'CREATE INDEX IF NOT EXISTS index_shown ON olix (updated_at DESC, id DESC, type, application, device, tag, updates);',
  ...partStatements,
  ...countStatements,
  ...searchStatements,
  ...thumbStatements,
  'DROP TRIGGER IF EXISTS ins;',
  createTriggerStatement,
]);

// Parameters: capture, part number, the part.
export const insertPartStatement = 'INSERT INTO olix_part (capture, part, data) VALUES (?, ?, ?)';
// Parameters: type, text, capture, application, device.
export const insertFromPartsStatement =
  'INSERT INTO olix (type, text, addition, application, device, updated_at) SELECT ?, ?, ' +
  "(SELECT group_concat(data, '') FROM (SELECT data FROM olix_part WHERE capture = ? ORDER BY part)), ?, ?, " +
  captureTime;
// Parameter: capture.
export const dropPartsStatement = 'DELETE FROM olix_part WHERE capture = ?';
// Parameters: the first character (from 1), how many, the entry's id.
export const additionPieceStatement = 'SELECT substr(addition, ?, ?) FROM olix WHERE id = ?';

// Parameters: type, text, addition, application, device.
export const insertStatement =
  'INSERT INTO olix (type, text, addition, application, device, updated_at) ' +
  `VALUES (?, ?, ?, ?, ?, ${captureTime})`;
// The distinct names, in the order of their first entries, as a scan finds
// them: from each name the index seeks the next one, instead of reading
// every entry.
export const applicationNamesStatement = [
  'WITH RECURSIVE names(application) AS (',
  '  SELECT min(application) FROM olix',
  '  UNION ALL',
  '  SELECT (SELECT min(application) FROM olix WHERE application > names.application) FROM names',
  '  WHERE application IS NOT NULL',
  ')',
  'SELECT application FROM names WHERE application IS NOT NULL',
  'ORDER BY (SELECT min(id) FROM olix WHERE olix.application = names.application)',
].join('\n');
export const eraseStatement = 'DELETE FROM olix';
// Erasing, in this order: without delete triggers SQLite empties the table at
// once instead of entry by entry; the index and the counts are then put
// right and their triggers made again, as at a start.
export const eraseStatements = Object.freeze([
  'DROP TRIGGER IF EXISTS olix_count_delete;',
  'DROP TRIGGER IF EXISTS olix_search_delete;',
  'DROP TRIGGER IF EXISTS olix_thumb_delete;',
  searchResetStatement,
  eraseStatement,
  ...countRepair,
  ...searchRepair,
  ...thumbRepair,
]);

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

// The file's size in pages, how many of them are free, the page size and
// the auto-vacuum mode (2: free pages can be given back).
export const spaceStatement =
  'SELECT page_count, freelist_count, page_size, auto_vacuum FROM pragma_page_count, pragma_freelist_count, pragma_page_size, pragma_auto_vacuum';
// Gives back that many free pages to the system, a MiB at the usual page
// size: a short hold of the write lock, which a capture meanwhile waits out.
export const giveBackPages = 256;
export const giveBackStatement = `PRAGMA incremental_vacuum(${giveBackPages})`;
// Rebuilds the whole file without its free pages; the back end makes the
// rebuilt file give back space from then on, as a new one does.
export const compactStatement = 'VACUUM';

// execute(query, params, options) over the shell's `execute`; params only
// where the statement has placeholders. Options for a picture, which stays in
// the shell: {imageParam, imageSnapshot} binds the image of a clipboard
// snapshot (the newest without one) to that parameter (from 1); toClipboard
// puts the picture that the first cell holds on the clipboard; previewWidth
// and previewHeight answer [[base64 of its copy scaled into that box, width,
// height]] instead. A list of statements in place of one goes in one call
// (no params, no options) and answers a list of each one's rows.
export function executeOver(invoke) {
  return (query, params, options = {}) => {
    if (Array.isArray(query)) {
      return invoke('execute_each', { queries: query });
    }
    return invoke('execute', params === undefined ? { query, ...options } : { query, params, ...options });
  };
}

// Adds the entries older than the search index to it, step by step, until
// none is left; a failed step leaves the rest to the next start. Answers
// whether the index is complete.
export async function fillSearchIndex(execute, { warn = console.warn } = {}) {
  try {
    while ((await execute(searchUnfilledStatement)).length > 0) {
      await execute(searchFillStatement);
    }
    return true;
  } catch (error) {
    warn(`olix: the search index could not be completed: ${error}`);
    return false;
  }
}

// The layout of the history this page writes, kept in the file's
// user_version; a file with a higher one was written by a newer Olix.
export const schemaVersion = 1;
// The file's application_id once this page has made its schema in it ("Olix"
// in ASCII), so that a history holding a table of the user's own is still
// known for ours. Files of older versions carry only the user_version.
export const applicationId = 0x4f6c6978;
// The file's tables and views, as the start's check reads them.
export const tablesStatement = "SELECT name FROM sqlite_master WHERE type IN ('table', 'view')";
