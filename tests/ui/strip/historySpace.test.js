import { describe, expect, it } from 'vitest';
import { compactStatement, giveBackPages, giveBackStatement, spaceStatement } from '../../../ui/strip/history.js';
import { COMPACT_TRIES, createHistorySpace, QUIET_WAIT_MS } from '../../../ui/strip/historySpace.js';

// A history file as SQLite keeps its pages: giving back frees up to a step
// where the mode allows it, VACUUM drops every free page and switches the
// mode, and `busyFor` VACUUMs meet another program's write lock.
function fileOf({ pages, free, mode, busyFor = 0 }) {
  const file = { pages, free, mode, busyFor, sent: [] };
  file.execute = async (query) => {
    file.sent.push(query);
    if (query === spaceStatement) {
      return [[String(file.pages), String(file.free), '4096', String(file.mode)]];
    }
    if (query === giveBackStatement) {
      const given = file.mode === 2 ? Math.min(giveBackPages, file.free) : 0;
      file.free -= given;
      file.pages -= given;
      file.afterStep?.();
      return Array.from({ length: given }, () => []);
    }
    if (query === compactStatement) {
      if (file.busyFor > 0) {
        file.busyFor -= 1;
        throw 'SQLite failure: `database is locked`';
      }
      file.pages -= file.free;
      file.free = 0;
      file.mode = 2;
      return [];
    }
    throw new Error(`unexpected statement ${query}`);
  };
  return file;
}

// Timers that fire only when told, with the waits they were set for.
function manualTimers() {
  const pending = [];
  return {
    waits: [],
    setTimeout(fn, ms) {
      this.waits.push(ms);
      pending.push(fn);
    },
    async fireAll(times = 20) {
      for (let i = 0; i < times && pending.length > 0; i += 1) {
        pending.shift()();
        await new Promise((done) => setTimeout(done, 0));
      }
    },
  };
}

describe('giving back the space of deleted entries', () => {
  it('gives back every free page a step at a time, and deletes during a round wait for it', async () => {
    const file = fileOf({ pages: 3000, free: 1000, mode: 2 });
    const space = createHistorySpace({ execute: file.execute });
    // Two more deletes after the first step: one round after this one serves both.
    let second;
    file.afterStep = () => {
      file.afterStep = null;
      file.free += 300;
      second = space.giveBack();
      expect(space.giveBack()).toBe(second);
    };
    await space.giveBack();
    await second;
    expect(file.free).toBe(0);
    expect(file.pages).toBe(3000 - 1300);
    const rounds = file.sent.filter((query) => query === spaceStatement).length;
    const steps = file.sent.filter((query) => query === giveBackStatement).length;
    // Six steps for the 1300 pages, a look before each and after the last,
    // and the look of the round after, which finds none.
    expect([rounds, steps]).toEqual([6 + 1 + 1, 6]);
  });

  it('sends nothing but the look at its space to a file that cannot give back', async () => {
    const file = fileOf({ pages: 3000, free: 1000, mode: 0 });
    await createHistorySpace({ execute: file.execute }).giveBack();
    expect(file.sent).toEqual([spaceStatement]);
  });

  it.each([
    ['an older file, more than a quarter free', { pages: 4000, free: 1001, mode: 0 }, true, { pages: 2999, free: 0, mode: 2 }],
    ['an older file, a quarter free', { pages: 4000, free: 1000, mode: 0 }, false, { pages: 4000, free: 1000, mode: 0 }],
    ['a file that gives back, with free pages', { pages: 4000, free: 3000, mode: 2 }, false, { pages: 1000, free: 0, mode: 2 }],
  ])('after a start, %s', async (_, start, rebuilt, end) => {
    const file = fileOf(start);
    const timers = manualTimers();
    const lines = [];
    createHistorySpace({ execute: file.execute, timers, log: (line) => lines.push(line) }).compactOnce();
    expect(file.sent).toEqual([]);
    await timers.fireAll();
    expect(timers.waits).toEqual([QUIET_WAIT_MS]);
    expect(file.sent.filter((query) => query === compactStatement).length).toBe(rebuilt ? 1 : 0);
    expect({ pages: file.pages, free: file.free, mode: file.mode }).toEqual(end);
    expect(lines).toEqual(
      rebuilt ? ['Compacting olix.db: 3.9 MiB of its 15.6 MiB are free.', 'olix.db is compacted from 15.6 MiB to 11.7 MiB; from now on it gives back the space of what is deleted.'] : [],
    );
  });

  it('waits for a quiet moment, and while another program holds the file tries again after longer pauses', async () => {
    const file = fileOf({ pages: 4000, free: 3000, mode: 0, busyFor: COMPACT_TRIES });
    const timers = manualTimers();
    const lines = [];
    const warnings = [];
    let quiet = false;
    createHistorySpace({ execute: file.execute, timers, quiet: () => quiet, log: (line) => lines.push(line), warn: (line) => warnings.push(line) }).compactOnce();
    await timers.fireAll(3);
    expect(file.sent).toEqual([]);
    quiet = true;
    await timers.fireAll();
    expect(timers.waits).toEqual([1, 1, 1, 1, 2, 4, 8].map((times) => times * QUIET_WAIT_MS));
    expect(file.sent.filter((query) => query === compactStatement).length).toBe(COMPACT_TRIES);
    expect(lines.filter((line) => line.startsWith('olix.db is held by another program'))).toEqual([
      'olix.db is held by another program: it is compacted at a later quiet moment.',
    ]);
    expect(warnings).toEqual([]);
    expect(file.mode).toBe(0);
  });
});
