// Copies that meet a history file another program is writing to: its write
// lock outlasts the database's busy wait, and without this each copy made
// meanwhile would be lost. They wait here in the order they were made and
// are stored once the lock lets go; copies made while some wait go behind
// them, so the history keeps the order of the copies.

// How much may wait: as many copies, and as many characters of their texts
// (about as many bytes: a picture's base64 is one byte a character).
export const HELD_COPIES = 1000;
export const HELD_CHARACTERS = 64 * 1024 * 1024;
// The pause between tries; each try itself waits out the busy wait first.
export const RETRY_MS = 1000;

// A picture of the clipboard is not in the page (the shell keeps its
// snapshot), so only text counts here.
const lengthOf = (value) => (typeof value === 'string' ? value.length : 0);
const sizeOf = ({ text, addition, application }) => lengthOf(text) + lengthOf(addition) + lengthOf(application);

// deps: store(entry), which rejects as `execute` does; isBusy(error), true
// when another program held the file; onStored() after each held copy is
// stored; onHeld(lost) while copies wait, with how many were let go past
// the bound; onReleased() once none waits; warn(message); timers.
//
// Past the bound the oldest waiting copies go: the newest are the ones most
// likely wanted again, and what is kept stays one unbroken run up to now.
export function createHeldCopies({
  store,
  isBusy,
  onStored = () => {},
  onHeld = () => {},
  onReleased = () => {},
  warn = console.warn,
  timers = globalThis,
  copies = HELD_COPIES,
  characters = HELD_CHARACTERS,
  retryMs = RETRY_MS,
}) {
  // Oldest first.
  const held = [];
  let size = 0;
  let lost = 0;
  // The first held copy is on its way to the file.
  let storing = false;
  let draining = false;
  let wake = null;

  function lose(count) {
    lost += count;
    const what = count === 1 ? 'a copy that waited for olix.db was' : `${count} copies that waited for olix.db were`;
    warn(`olix: ${what} let go, ${lost} in all`);
  }

  function hold(entry) {
    const entrySize = sizeOf(entry);
    if (entrySize > characters) {
      lose(1);
      return;
    }
    held.push({ entry, size: entrySize });
    size += entrySize;
    const first = storing ? 1 : 0;
    let dropped = 0;
    while (held.length > copies || size > characters) {
      size -= held.splice(first, 1)[0].size;
      dropped += 1;
    }
    if (dropped > 0) {
      lose(dropped);
    }
  }

  // Until the next try is due, or a new copy comes.
  const pause = () =>
    new Promise((resolve) => {
      const timer = timers.setTimeout(() => wake?.(), retryMs);
      wake = () => {
        timers.clearTimeout(timer);
        wake = null;
        resolve();
      };
    });

  async function drain() {
    draining = true;
    try {
      await pause();
      while (held.length > 0) {
        const [copy] = held;
        let failure;
        let failed = false;
        storing = true;
        try {
          await store(copy.entry);
        } catch (error) {
          failure = error;
          failed = true;
        } finally {
          storing = false;
        }
        if (failed && isBusy(failure)) {
          onHeld(lost);
          await pause();
          continue;
        }
        held.shift();
        size -= copy.size;
        if (failed) {
          warn(`olix: a capture could not be stored: ${failure}`);
        } else {
          onStored();
        }
      }
    } finally {
      draining = false;
    }
    release();
  }

  function release() {
    lost = 0;
    onReleased();
  }

  return {
    // Stores the entry, or holds it when another program holds the file or
    // copies wait already: answers true when it was stored now, false when
    // it waits (or was let go). Rejects, holding nothing, when the store
    // fails for another reason.
    async put(entry) {
      if (held.length === 0) {
        try {
          await store(entry);
          if (lost > 0) {
            release();
          }
          return true;
        } catch (error) {
          if (!isBusy(error)) {
            throw error;
          }
        }
      }
      hold(entry);
      onHeld(lost);
      if (wake) {
        // A new copy is a new try at once.
        wake();
      } else if (!draining && held.length > 0) {
        drain().catch((error) => warn(`olix: held copies stopped: ${error}`));
      }
      return false;
    },
    // How many copies wait.
    waiting: () => held.length,
  };
}
