import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createHeldCopies } from '../../../ui/strip/heldCopies.js';
import { isBusy } from '../../../ui/strip/history.js';

const BUSY_WAIT_MS = 5000;
const entry = (text) => ({ type: 'T', text, addition: '', application: '', device: 'L' });

// A history file as `execute` meets it while another writer may hold it: a
// statement waits out the busy wait, and goes in at once when the lock lets
// go meanwhile.
function lockableFile() {
  const stored = [];
  const waiting = new Set();
  const file = {
    stored,
    locked: false,
    // The error of the next statement, once.
    failNext: null,
    store(copy) {
      if (file.failNext) {
        const failure = file.failNext;
        file.failNext = null;
        return Promise.reject(failure);
      }
      if (!file.locked) {
        stored.push(copy.text);
        return Promise.resolve();
      }
      return new Promise((resolve, reject) => {
        const waiter = () => {
          clearTimeout(timer);
          stored.push(copy.text);
          resolve();
        };
        const timer = setTimeout(() => {
          waiting.delete(waiter);
          reject(new Error('SQLite failure: `database is locked`'));
        }, BUSY_WAIT_MS);
        waiting.add(waiter);
      });
    },
    unlock() {
      file.locked = false;
      for (const waiter of waiting) {
        waiter();
      }
      waiting.clear();
    },
  };
  return file;
}

describe('copies held while another writer holds the file', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function held(file, bounds = {}) {
    const told = { stored: 0, held: [], released: 0, warnings: [] };
    const copies = createHeldCopies({
      store: (copy) => file.store(copy),
      isBusy,
      onStored: () => (told.stored += 1),
      onHeld: (lost) => told.held.push(lost),
      onReleased: () => (told.released += 1),
      warn: (line) => told.warnings.push(line),
      ...bounds,
    });
    return { copies, told };
  }

  // The first copy meets the lock and waits; the others come while it is
  // tried again.
  async function copyWhileLocked(copies, file, first, others) {
    file.locked = true;
    const answer = copies.put(entry(first));
    await vi.advanceTimersByTimeAsync(BUSY_WAIT_MS);
    expect(await answer).toBe(false);
    for (const text of others) {
      expect(await copies.put(entry(text))).toBe(false);
      await vi.advanceTimersByTimeAsync(500);
    }
  }

  it('stores the waiting copies in the order they were made once the lock lets go, and then at once again', async () => {
    const file = lockableFile();
    const { copies, told } = held(file);
    expect(await copies.put(entry('before'))).toBe(true);
    await copyWhileLocked(copies, file, 'first', ['second', 'third']);
    // Tried again and again meanwhile, and none goes in.
    await vi.advanceTimersByTimeAsync(4 * (BUSY_WAIT_MS + 1000));
    expect(file.stored).toEqual(['before']);
    expect(copies.waiting()).toBe(3);
    expect(told.held.every((lost) => lost === 0)).toBe(true);

    file.unlock();
    await vi.advanceTimersByTimeAsync(0);
    expect(file.stored).toEqual(['before', 'first', 'second', 'third']);
    expect(told).toMatchObject({ stored: 3, released: 1, warnings: [] });
    expect(await copies.put(entry('after'))).toBe(true);
    expect(file.stored.at(-1)).toBe('after');
  });

  it.each([
    // The copy on its way to the file stays; the oldest of the others go.
    ['as many copies', { copies: 2 }, ['b', 'c', 'd', 'e'], ['a', 'e'], 3],
    ['as many characters', { characters: 10 }, ['bbbbbb', 'cccccc', 'dddddd'], ['a', 'dddddd'], 2],
    ['a copy larger than all that may wait', { characters: 10 }, ['bbbb', 'x'.repeat(11), 'cccc'], ['a', 'bbbb', 'cccc'], 1],
  ])('past %s, the oldest waiting go and how many is told', async (_name, bounds, others, kept, lost) => {
    const file = lockableFile();
    const { copies, told } = held(file, bounds);
    await copyWhileLocked(copies, file, 'a', others);
    expect(told.held.at(-1)).toBe(lost);
    expect(told.warnings.at(-1)).toMatch(new RegExp(`let go, ${lost} in all$`));

    file.unlock();
    await vi.advanceTimersByTimeAsync(0);
    expect(file.stored).toEqual(kept);
    expect(told.released).toBe(1);
  });

  it('a failure of another kind holds nothing, and a waiting copy that meets one is let go for the next', async () => {
    const file = lockableFile();
    const { copies, told } = held(file);
    const failure = new Error('SQLite failure: `disk I/O error`');
    file.failNext = failure;
    await expect(copies.put(entry('refused'))).rejects.toThrow('disk I/O error');
    expect(copies.waiting()).toBe(0);
    expect(told.held).toEqual([]);

    await copyWhileLocked(copies, file, 'first', ['second']);
    // The try under way meets the lock; the next one that failure.
    file.failNext = failure;
    await vi.advanceTimersByTimeAsync(BUSY_WAIT_MS + 1000);
    expect(copies.waiting()).toBe(1);
    file.unlock();
    await vi.advanceTimersByTimeAsync(0);
    expect(file.stored).toEqual(['second']);
    expect(told.released).toBe(1);
    expect(told.warnings).toEqual([expect.stringMatching(/a capture could not be stored: .*disk I\/O error/)]);
  });
});
