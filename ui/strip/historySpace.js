// The history file gives back the space of what is deleted. After a delete
// or an erase its free pages go back to the system a few at a time, each a
// short statement, so that a capture meanwhile waits a moment at most. A
// history made before it did so is rebuilt once, at a quiet moment after a
// start, when much of it is free; a file that another program holds is left
// for a later moment.
import { compactStatement, giveBackStatement, spaceStatement } from './history.js';
import { isBusy } from './historyFile.js';

// The first look after a start, and the pause before the next one when the
// moment was not quiet.
export const QUIET_WAIT_MS = 5000;
// A rebuild that failed is tried again, each time after twice the pause
// before, this many times in all; then the next start tries.
export const COMPACT_TRIES = 4;
// The auto-vacuum mode of a file whose free pages can be given back.
const INCREMENTAL = 2;

async function spaceOf(execute) {
  const [[pages, free, pageSize, mode]] = await execute(spaceStatement);
  return { pages: Number(pages), free: Number(free), pageSize: Number(pageSize), incremental: Number(mode) === INCREMENTAL };
}

const mib = (pages, pageSize) => `${((pages * pageSize) / 2 ** 20).toFixed(1)} MiB`;

// execute(query): the history's statements; quiet(): no capture is under
// way and nothing keeps copies out; log(line) for the program's log.
export function createHistorySpace({
  execute,
  quiet = () => true,
  log = () => {},
  warn = console.warn,
  timers = globalThis,
  waitMs = QUIET_WAIT_MS,
}) {
  // One piece of this work at a time, in the order asked for.
  let work = Promise.resolve();
  const serially = (task) => {
    work = work.then(task).catch((error) => warn(`olix: the space of deleted entries was not given back: ${error}`));
    return work;
  };

  // Until none is free, or a step gives none back (another program reads
  // an older state of the file, say); the next delete tries again.
  async function giveBackFree() {
    let { free, incremental } = await spaceOf(execute);
    while (incremental && free > 0) {
      await execute(giveBackStatement);
      const left = (await spaceOf(execute)).free;
      if (left >= free) {
        return;
      }
      free = left;
    }
  }

  // Deletes that come while pages are given back are served by one more round.
  let queued = null;
  function giveBack() {
    queued ??= serially(() => {
      queued = null;
      return giveBackFree();
    });
    return queued;
  }

  // Once a start has opened the history: a file whose free pages cannot be
  // given back is rebuilt when more than a quarter of it is free; one whose
  // pages can has them given back.
  function compactOnce() {
    let tries = 0;
    let pause = waitMs;
    let toldHeld = false;
    const later = () => timers.setTimeout(attempt, pause);

    async function compact() {
      const before = await spaceOf(execute);
      if (before.incremental) {
        return giveBackFree();
      }
      if (before.free * 4 <= before.pages) {
        return undefined;
      }
      log(`Compacting olix.db: ${mib(before.free, before.pageSize)} of its ${mib(before.pages, before.pageSize)} are free.`);
      try {
        await execute(compactStatement);
      } catch (error) {
        tries += 1;
        if (!isBusy(error)) {
          warn(`olix: olix.db was not compacted: ${error}`);
        } else if (!toldHeld) {
          toldHeld = true;
          log('olix.db is held by another program: it is compacted at a later quiet moment.');
        }
        if (tries < COMPACT_TRIES) {
          pause *= 2;
          later();
        }
        return undefined;
      }
      const after = await spaceOf(execute);
      log(
        `olix.db is compacted from ${mib(before.pages, before.pageSize)} to ${mib(after.pages, after.pageSize)}; ` +
          'from now on it gives back the space of what is deleted.',
      );
      // What was deleted meanwhile.
      return giveBackFree();
    }

    function attempt() {
      if (quiet()) {
        serially(compact);
      } else {
        later();
      }
    }
    later();
  }

  return { giveBack, compactOnce };
}
