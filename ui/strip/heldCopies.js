// Copies that meet a history file another program is writing to: its write
// lock outlasts the database's busy wait, and without this each copy made
// meanwhile would be lost. They wait here in the order they were made and
// are stored once the lock lets go; copies made while some wait go behind
// them, so the history keeps the order of the copies.

// How much may wait: as many copies, and as many characters of what they
// hold (about as many bytes: a picture's base64 is one byte a character).
export const HELD_COPIES = 1000;
export const HELD_CHARACTERS = 64 * 1024 * 1024;
// The pause between tries; each try itself waits out the busy wait first.
export const RETRY_MS = 1000;

// What a copy that waits in the page alone holds, as far as the page can
// tell: a picture of the clipboard is not in the page, so only text counts.
const lengthOf = (value) => (typeof value === 'string' ? value.length : 0);
const sizeOf = ({ text, addition, application }) => lengthOf(text) + lengthOf(addition) + lengthOf(application);
// Copies let go in a row are told together, at most this often: one line
// for a burst.
export const LOSS_REPORT_MS = 5000;

// deps: store(entry), which rejects as `execute` does; isBusy(error), true
// when another program held the file; onStored() after each held copy is
// stored; onHeld(lost) while copies wait, with how many were let go past
// the bound as last told; onReleased() once none waits; warn(message); timers.
// carry(entry) hands a copy that starts waiting to the back end, which keeps
// it (a picture with its bytes) past a quit and the display going away, and
// answers {entry, size}: what stores it from then on, and the bytes it holds
// there, which count against the bound; forget(entry) lets such a copy go.
// Without them a copy waits in the page alone.
//
// Past the bound the oldest waiting copies go: the newest are the ones most
// likely wanted again, and what is kept stays one unbroken run up to now.
// The copy on its way to the file stays, and counts.
export function createHeldCopies({
  store,
  isBusy,
  onStored = () => {},
  onHeld = () => {},
  onReleased = () => {},
  warn = console.warn,
  timers = globalThis,
  carry = (entry) => ({ entry, size: sizeOf(entry) }),
  forget = () => {},
  copies = HELD_COPIES,
  characters = HELD_CHARACTERS,
  retryMs = RETRY_MS,
}) {
  // Oldest first: {entry, size}.
  const held = [];
  let size = 0;
  let lost = 0;
  // Let go since the last line that told it.
  let untold = 0;
  let told = 0;
  let telling = null;
  // The first held copy is on its way to the file.
  let storing = false;
  let draining = false;
  let wake = null;

  function tellLost() {
    timers.clearTimeout(telling);
    telling = null;
    if (untold > 0) {
      const what = untold === 1 ? 'a copy that waited for olix.db was' : `${untold} copies that waited for olix.db were`;
      warn(`olix: ${what} let go, ${lost} in all`);
      untold = 0;
      told = lost;
      onHeld(told);
    }
  }

  function lose(count) {
    lost += count;
    untold += count;
    telling ??= timers.setTimeout(tellLost, LOSS_REPORT_MS);
  }

  async function kept(entry) {
    try {
      return await carry(entry);
    } catch (error) {
      warn(`olix: a copy that waits for olix.db is kept only while Olix runs: ${error}`);
      return { entry, size: sizeOf(entry) };
    }
  }

  function keepWithin() {
    const first = storing ? 1 : 0;
    let dropped = 0;
    while (held.length > copies || size > characters) {
      const [gone] = held.splice(first, 1);
      size -= gone.size;
      forget(gone.entry);
      dropped += 1;
    }
    if (dropped > 0) {
      lose(dropped);
    }
  }

  async function hold(entry) {
    const copy = await kept(entry);
    if (copy.size > characters) {
      forget(copy.entry);
      lose(1);
      return;
    }
    held.push(copy);
    size += copy.size;
    keepWithin();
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

  async function drain(first = pause) {
    draining = true;
    try {
      await first();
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
          onHeld(told);
          await pause();
          continue;
        }
        held.shift();
        size -= copy.size;
        if (failed) {
          forget(copy.entry);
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
    tellLost();
    lost = 0;
    told = 0;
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
            forget(entry);
            throw error;
          }
        }
      }
      await hold(entry);
      onHeld(told);
      if (wake) {
        // A new copy is a new try at once.
        wake();
      } else if (!draining && held.length > 0) {
        drain().catch((error) => warn(`olix: held copies stopped: ${error}`));
      }
      return false;
    },
    // Copies that waited when the last run ended, {entry, size} as carry
    // answers them: they go first, tried at once.
    resume(left) {
      for (const copy of left) {
        held.push(copy);
        size += copy.size;
      }
      keepWithin();
      if (held.length > 0) {
        onHeld(told);
        if (!draining) {
          drain(async () => {}).catch((error) => warn(`olix: held copies stopped: ${error}`));
        }
      }
    },
    // How many copies wait.
    waiting: () => held.length,
  };
}
