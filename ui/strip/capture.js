// Turns each clipboard change into at most one history entry.
import {
  clearPartsStatement,
  dropPartsStatement,
  insertFromPartsStatement,
  insertPartStatement,
  insertStatement,
} from './history.js';
import { isBusy } from './historyFile.js';
import { createHeldCopies } from './heldCopies.js';
import { isLinkText } from './linkMetadata.js';
import { htmlWords, rtfWords } from './plainWords.js';

export const colourPattern = /^(#[\da-f]{3,8}|(color|rgb|hsl|hwb|lch|oklch|lab|oklab)a?\([^)]+\))$/i;

// Escapes (\d, \b, \x41, \k<name>, …) and group names: none of
// their letters is a letter the line looks for.
const notLetters = /\\(?:[pPk](?:\{[^}]*\}|<[^>]*>)|u\{[0-9a-fA-F]*\}|u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|c[A-Za-z]|[\s\S])|\(\?<(?![=!])[^>]*>/g;

// A line whose letters are all capitals is matched with case: it names an
// upper-case key or variable ("AKIA[0-9A-Z]{16}", "AWS_ACCESS_KEY_ID"), and
// ignoring case would find one in any long mixed-case text. Every other line,
// one small letter anywhere (in a class too) or no cased letter at all,
// ignores case.
export function matchesCase(line) {
  const letters = line.replace(notLetters, '').replace(/[^\p{L}]/gu, '');
  return letters !== letters.toLowerCase() && letters === letters.toUpperCase();
}

// Patterns are compiled one by one, so a line the engine refuses costs only
// that line, and groups or alternatives of one line never reach another.
// The application names always ignore case.
function compileList(list, wrap, kind, reported, warn, flags) {
  const patterns = [];
  for (const line of String(list ?? '').split('\n')) {
    if (line === '') {
      continue;
    }
    try {
      patterns.push(new RegExp(wrap(line), flags(line)));
    } catch (error) {
      const key = `${kind}\n${line}`;
      if (!reported.has(key)) {
        reported.add(key);
        warn(`olix: a line of the excluded ${kind} is skipped: ${error.message}`);
      }
    }
  }
  return { patterns, test: (value) => patterns.some((pattern) => pattern.test(value)) };
}

// {application, text}, each with test(value) and its compiled patterns: an
// application is excluded when one line spans its whole name, in any case; a
// text when one line matches anywhere in it, with case as matchesCase says.
// `reported` remembers the bad lines already logged.
export function exclusionPatterns(settings, { reported = new Set(), warn = console.warn } = {}) {
  const whole = (line) => `^(?:${line})$`;
  const caseOf = (line) => (matchesCase(line) ? '' : 'i');
  return {
    application: compileList(settings.excludeApps, whole, 'applications', reported, warn, () => 'i'),
    text: compileList(settings.excludeTexts, (line) => line, 'texts', reported, warn, caseOf),
  };
}

// On Windows, files are always copied in Explorer, and `app` answers the
// program's file path.
export function applicationName(name, device, hasFiles) {
  if (device !== 'W') {
    return name;
  }
  const full = hasFiles ? 'Explorer' : name;
  return full.slice(full.lastIndexOf('\\') + 1).replace('.exe', '');
}

// The entry {type, text, addition} for a snapshot {text, rtf, html, image,
// files}, an image's addition being the snapshot's image as it comes;
// lookupLink(url) answers the metadata service's body, or null; `parser`
// reads HTML (the web view's own where there is one).
export async function classify(snapshot, lookupLink = async () => null, parser = undefined) {
  let type = 'T';
  let addition = '';
  let { text, rtf, html } = snapshot;
  if (text !== '') {
    if (colourPattern.test(text)) {
      type = 'C';
    } else if (isLinkText(text)) {
      const body = await lookupLink(text);
      if (typeof body === 'string') {
        type = 'L';
        addition = body;
      }
    }
    if (type !== 'T') {
      rtf = '';
      html = '';
    }
  }
  if (rtf !== '') {
    type = 'R';
    addition = rtf;
  }
  if (html !== '') {
    type = 'H';
    addition = html;
  }
  if (snapshot.image !== '') {
    type = 'I';
    addition = snapshot.image;
  }
  if (snapshot.files.length > 0) {
    type = 'F';
    text = snapshot.files.join('\n');
  }
  // A copy of markup alone gets its words as its text, for its card and the search.
  if (text === '' && type === 'H') {
    text = htmlWords(addition, parser);
  } else if (text === '' && type === 'R') {
    text = rtfWords(addition);
  }
  return { type, text, addition };
}

const asText = (value) => (typeof value === 'string' ? value : '');

// How much of a large addition one call carries to the database, in
// characters, so that no call holds the program for long.
export const WRITE_PIECE = 2 * 1024 * 1024;

// The image of a clipboard snapshot (the newest without one), which stays in
// the shell: the insert binds it there, so that a picture never travels
// through the page.
export class ClipboardImage {
  constructor(snapshot) {
    this.snapshot = snapshot ?? null;
  }

  // The options of `execute` that bind it to parameter `param` (from 1).
  bindAs(param) {
    return this.snapshot === null ? { imageParam: param } : { imageParam: param, imageSnapshot: this.snapshot };
  }
}

// Stores an entry; an image of the clipboard is bound by the shell, and any
// other large addition goes in parts first, which the insert joins. A copy
// that the back end keeps while it waits ({carried}) is stored from there.
export async function storeEntry(execute, { type, text, addition, application, device, carried }, key = randomKey()) {
  if (carried !== undefined) {
    await execute(insertStatement, [], { carried });
    return;
  }
  if (addition instanceof ClipboardImage) {
    await execute(insertStatement, [type, text, '', application, device], addition.bindAs(3));
    return;
  }
  if (addition.length <= WRITE_PIECE) {
    await execute(insertStatement, [type, text, addition, application, device]);
    return;
  }
  await execute(clearPartsStatement);
  try {
    for (let part = 0; part * WRITE_PIECE < addition.length; part += 1) {
      const data = addition.slice(part * WRITE_PIECE, (part + 1) * WRITE_PIECE);
      await execute(insertPartStatement, [key, String(part), data]);
    }
    await execute(insertFromPartsStatement, [type, text, key, application, device]);
  } finally {
    await execute(dropPartsStatement, [key]).catch(() => {});
  }
}

// The back end's keeping of the copies that wait for the file, over the
// shell's invoke: it writes each to a private file at once, so that a quit
// or the display going away loses none, and the next start stores them.
// carry and forget as heldCopies.js takes them; left() the copies the last
// run left waiting, oldest first.
export function carriedCopiesOver(invoke) {
  const waiting = (id, size) => ({ entry: { carried: id, size }, size });
  return {
    // `order`: the copy's place among this run's, as they were made.
    async carry({ type, text, addition, application, device, carried, size, order }) {
      if (carried !== undefined) {
        return waiting(carried, size);
      }
      const image = addition instanceof ClipboardImage ? addition.bindAs(3) : {};
      const params = [type, text, image.imageParam ? '' : addition, application, device];
      const { id, bytes } = await invoke('carry_copy', { query: insertStatement, params, order, ...image });
      return waiting(id, bytes);
    },
    forget({ carried }) {
      if (carried !== undefined) {
        invoke('drop_carried', { id: carried }).catch(() => {});
      }
    },
    async left() {
      const list = await invoke('carried_copies', {});
      return list.map(({ id, bytes }) => waiting(id, bytes));
    },
  };
}

function randomKey() {
  return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

// The five formats of one snapshot; absent ones read as empty, and an image
// as the ClipboardImage of the snapshot, which is not read. Which are
// present is asked in one call, and only those are read, except the text:
// nearly every copy has one, so it is asked for at the same time, and its
// answer counts only when the snapshot has a text. Changes can come faster
// than answers, and a snapshot is kept only for a while.
export async function readSnapshot(clipboard, snapshot) {
  const early = clipboard.readText(snapshot).then(
    (value) => ({ value }),
    (error) => ({ error }),
  );
  const present = await clipboard.availableTypes(snapshot);
  const [text, rtf, html, image, files] = await Promise.all([
    present?.text ? early.then(({ value, error }) => (error === undefined ? value : Promise.reject(error))) : '',
    present?.rtf ? clipboard.readRtf(snapshot) : '',
    present?.html ? clipboard.readHtml(snapshot) : '',
    present?.image ? new ClipboardImage(snapshot) : '',
    present?.files ? clipboard.readFiles(snapshot) : [],
  ]);
  return {
    text: asText(text),
    rtf: asText(rtf),
    html: asText(html),
    image: image instanceof ClipboardImage ? image : '',
    files: Array.isArray(files) ? files.map(String) : [],
  };
}

const isEmpty = ({ text, rtf, html, image, files }) =>
  text === '' && rtf === '' && html === '' && image === '' && files.length === 0;

// captureClipboard(snapshot): reads that snapshot (the newest without one),
// and stores it unless it is empty or excluded. Answers true when an insert
// was made (a repeat included); never rejects.
//
// Captures run side by side, but their inserts reach the database in the
// order the captures started, each after its predecessor's insert or drop.
// deps: clipboard (the shell's module), app() the foreground application,
// execute(query, params), ready (the schema), device() the page's letter,
// exclusions() the current exclusionPatterns, lookupLink(url), onCopy(),
// onStored(), onHeld(lost) and onReleased() as heldCopies.js has them,
// warn(message), timers, carried (carriedCopiesOver) or none.
//
// A copy that meets another writer holding the file waits with those after
// it, and answers false; each is stored later, in order. The copies the last
// run left waiting go before the first capture.
export function createCapture({
  clipboard,
  app,
  execute,
  ready = Promise.resolve(),
  device,
  exclusions,
  lookupLink,
  onCopy = () => {},
  onStored = () => {},
  onHeld = () => {},
  onReleased = () => {},
  warn = console.warn,
  timers = globalThis,
  carried = null,
}) {
  const held = createHeldCopies({
    store: (entry) => storeEntry(execute, entry),
    isBusy,
    onStored,
    onHeld,
    onReleased,
    warn,
    timers,
    ...(carried && { carry: carried.carry, forget: carried.forget }),
  });
  // Asked while the file is checked, so that the first insert does not wait
  // for the answer after it: the list leaves them where they wait.
  const left = carried?.left();
  left?.catch(() => {});
  let previous = carried
    ? Promise.resolve(ready)
        // A history that cannot be opened keeps them for a later start.
        .then((made) => (made === false ? [] : left))
        .then((left) => held.resume(left))
        .catch((error) => warn(`olix: the copies left waiting by the last run cannot be read: ${error}`))
    : Promise.resolve();

  async function prepare(snapshot) {
    // Asked at once: the application in front when the change came.
    const inFront = Promise.resolve().then(app);
    inFront.catch(() => {});
    const content = await readSnapshot(clipboard, snapshot);
    if (isEmpty(content)) {
      return null;
    }
    const letter = device();
    const application = applicationName(asText(await inFront), letter, content.files.length > 0);
    const excluded = exclusions();
    // Only the plain text is checked: never the paths, the RTF or the HTML.
    if (excluded.application.test(application) || excluded.text.test(content.text)) {
      return null;
    }
    const entry = await classify(content, lookupLink);
    if (entry.text === '' && entry.addition === '') {
      return null;
    }
    // The words of markup alone are the entry's text, and kept out like any text.
    if (content.text === '' && entry.text !== '' && entry.type !== 'F' && excluded.text.test(entry.text)) {
      return null;
    }
    return { ...entry, application, device: letter };
  }

  // A picture is handed to the back end at once, before its turn: the shell
  // keeps only so many snapshots, and a burst of copies behind a locked file
  // could outlast its own.
  async function bound(entry, order) {
    if (!carried || !(entry.addition instanceof ClipboardImage)) {
      return { ...entry, order };
    }
    try {
      return (await carried.carry({ ...entry, order })).entry;
    } catch (error) {
      warn(`olix: a picture is kept only as the clipboard's snapshot: ${error}`);
      return { ...entry, order };
    }
  }

  let made = 0;
  return async function captureClipboard(snapshot) {
    made += 1;
    const order = made;
    const turn = previous;
    let finish;
    const finished = new Promise((resolve) => (finish = resolve));
    previous = Promise.all([turn, finished]);
    try {
      let entry;
      try {
        entry = await prepare(snapshot);
      } catch (error) {
        // Messages of the shell name the format or the snapshot, never content.
        warn(`olix: a clipboard change was not captured: ${error}`);
        return false;
      }
      if (!entry) {
        return false;
      }
      try {
        onCopy();
      } catch (error) {
        warn(`olix: a capture's listeners failed: ${error}`);
      }
      entry = await bound(entry, order);
      await ready;
      await turn;
      try {
        if (!(await held.put(entry))) {
          return false;
        }
      } catch (error) {
        warn(`olix: a capture could not be stored: ${error}`);
        return false;
      }
      onStored();
      return true;
    } finally {
      finish();
    }
  };
}
