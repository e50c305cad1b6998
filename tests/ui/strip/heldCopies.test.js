import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createHeldCopies, LOSS_REPORT_MS } from '../../../ui/strip/heldCopies.js';
import { isBusy } from '../../../ui/strip/historyFile.js';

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

    file.unlock();
    await vi.advanceTimersByTimeAsync(0);
    expect(file.stored).toEqual(kept);
    expect(told.held.at(-1)).toBe(lost);
    expect(told.released).toBe(1);
    // Told once, by the end of the wait at the latest.
    expect(told.warnings).toEqual([expect.stringMatching(new RegExp(`let go, ${lost} in all$`))]);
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

  // A back end that keeps what waits: each copy by its number, a picture
  // with the bytes it holds there.
  function keeper({ bytes = (copy) => copy.text.length } = {}) {
    const keeping = { kept: new Map(), forgotten: [], next: 1 };
    keeping.carry = async (copy) => {
      const id = keeping.next++;
      keeping.kept.set(id, copy);
      return { entry: { carried: id, text: copy.text }, size: bytes(copy) };
    };
    keeping.forget = (copy) => {
      keeping.forgotten.push(copy.text);
      keeping.kept.delete(copy.carried);
    };
    return keeping;
  }

  it('a burst of copies let go past the bound is told in one line with its count, and the copy being stored counts', async () => {
    const file = lockableFile();
    const keeping = keeper();
    const { copies, told } = held(file, { carry: keeping.carry, forget: keeping.forget });
    const texts = Array.from({ length: 1100 }, (_, i) => `copy ${i}`);
    await copyWhileLocked(copies, file, texts[0], []);
    // The first is tried again, and on its way to the file while the burst comes.
    await vi.advanceTimersByTimeAsync(1000);
    for (const text of texts.slice(1)) {
      await copies.put(entry(text));
    }
    expect(copies.waiting()).toBe(1000);
    await vi.advanceTimersByTimeAsync(LOSS_REPORT_MS);
    expect(told.warnings).toEqual(['olix: 100 copies that waited for olix.db were let go, 100 in all']);
    // The strip, the tray and the log are told the burst once too.
    expect([...new Set(told.held)]).toEqual([0, 100]);
    expect(keeping.forgotten).toEqual(texts.slice(1, 101));

    file.unlock();
    await vi.advanceTimersByTimeAsync(BUSY_WAIT_MS + 1000);
    expect(file.stored).toEqual([texts[0], ...texts.slice(101)]);
    expect(told.warnings).toHaveLength(1);
  });

  it('what the back end keeps for a picture counts against the bound', async () => {
    const file = lockableFile();
    const keeping = keeper({ bytes: (copy) => (copy.type === 'I' ? 8 : copy.text.length) });
    const { copies, told } = held(file, { carry: keeping.carry, forget: keeping.forget, characters: 20 });
    const picture = (text) => ({ ...entry(text), type: 'I' });
    file.locked = true;
    const first = copies.put(picture('p1'));
    await vi.advanceTimersByTimeAsync(BUSY_WAIT_MS);
    await first;
    for (const text of ['p2', 'p3', 'p4']) {
      await copies.put(picture(text));
    }
    // 8 bytes each: two fit, the one on its way to the file and the newest.
    expect(copies.waiting()).toBe(2);
    expect(keeping.forgotten).toEqual(['p2', 'p3']);
    file.unlock();
    await vi.advanceTimersByTimeAsync(BUSY_WAIT_MS + 1000);
    expect(file.stored).toEqual(['p1', 'p4']);
    expect(told.held.at(-1)).toBe(2);
  });

  it('copies the last run left waiting are stored first, in order, and a copy the back end cannot keep waits in the page', async () => {
    const file = lockableFile();
    let refuse = false;
    const keeping = keeper();
    const carry = (copy) => (refuse ? Promise.reject(new Error('too many copies wait already')) : keeping.carry(copy));
    const { copies, told } = held(file, { carry, forget: keeping.forget });
    file.locked = true;
    copies.resume([
      { entry: { carried: 91, text: 'left 1' }, size: 6 },
      { entry: { carried: 92, text: 'left 2' }, size: 6 },
    ]);
    expect(copies.waiting()).toBe(2);
    refuse = true;
    expect(await copies.put(entry('new'))).toBe(false);
    expect(told.warnings).toEqual([expect.stringMatching(/kept only while Olix runs: .*too many copies wait already/)]);
    file.unlock();
    await vi.advanceTimersByTimeAsync(BUSY_WAIT_MS + 1000);
    expect(file.stored).toEqual(['left 1', 'left 2', 'new']);
    expect(told.released).toBe(1);
  });
});
