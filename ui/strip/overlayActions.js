// What the settings overlay does besides binding its controls to the
// settings: the category toggles and the history tools.
import { eraseStatements, executeOver } from './history.js';
import { writeText } from '../shell/clipboard.js';
import { invoke } from '../shell/core.js';

// The check boxes of the first column, top to bottom.
export const switchRows = Object.freeze([
  { label: 'Open at Login', key: 'autoStart' },
  { label: 'Icon in Menu Bar', key: 'tray' },
  { label: 'Play Sound Effects', key: 'sound' },
  { label: 'Animation Effects', key: 'animation' },
]);

// A category missing from a stored object counts as off, so its first flip turns it on.
export function flipCategory(settings, key) {
  settings.categories[key] = !settings.categories[key];
}

export const eraseQuestion = 'Are you sure you want to erase all history?';

// Empties the clipboard first, so that what it holds is not captured again
// into the emptied history. A failed step ends it; answers whether the
// history was erased.
// history: the page to read again once it is erased, and whose file gives
// the space back (useHistory).
export async function eraseHistory(
  history,
  {
    confirm = (question) => globalThis.confirm(question),
    clearClipboard = () => writeText(''),
    execute = executeOver(invoke),
    warn = console.warn,
  } = {},
) {
  if (!confirm(eraseQuestion)) {
    return false;
  }
  try {
    await clearClipboard();
    for (const statement of eraseStatements) {
      await execute(statement);
    }
  } catch (error) {
    warn(`olix: the history was not erased: ${error}`);
    return false;
  }
  history.refresh();
  history.giveBackSpace();
  return true;
}

export const historyFileType = 'application/vnd.sqlite3';

// The system's file picker for one file of `type`; answers the File, or null
// when none was chosen.
export function chooseFile(type, doc = globalThis.document) {
  return new Promise((resolve) => {
    const input = doc.createElement('input');
    input.type = 'file';
    input.accept = type;
    input.addEventListener('change', () => resolve(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => resolve(null), { once: true });
    input.click();
  });
}

// Importing is not built: a chosen file is only named in the console. Its
// content stays out of it, since a history file holds everything ever copied.
export async function importHistory({ choose = chooseFile, log = console.log } = {}) {
  const file = await choose(historyFileType);
  if (file) {
    log(`olix: chosen for import, not imported: ${file.name} (${file.size} bytes)`);
  }
}

export function exportHistory() {}
