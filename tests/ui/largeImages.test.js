// A large image through the history: stored in parts, left out of the page
// query, read once for its card and whole for a paste.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { WRITE_PIECE, storeEntry } from '../../ui/strip/capture.js';
import { initDatabase } from '../../ui/strip/history.js';
import { buildHistoryQuery, toPageEntry } from '../../ui/strip/historyQuery.js';
import { FETCH_PIECE, createImageStore, readAddition } from '../../ui/strip/imageStore.js';
import { sqliteDatabase } from './support/sqlite.js';

// A PNG's signature and header for a 4000×3000 picture, then filler.
function pngBase64(characters, seed = 'A') {
  const header = Buffer.from('89504e470d0a1a0a0000000d4948445200000fa000000bb8', 'hex').toString('base64');
  return (header + seed.repeat(characters)).slice(0, characters);
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('large images', () => {
  let db;
  let calls;
  let execute;
  beforeEach(async () => {
    db = await sqliteDatabase();
    calls = [];
    execute = (query, params = []) => {
      calls.push({ query, params, size: params.reduce((sum, value) => sum + String(value).length, 0) });
      return db.execute(query, params);
    };
    expect(await initDatabase(db.execute, { startCapture: () => {} })).toBe(true);
  });
  afterEach(() => db.remove());

  const image = pngBase64(FETCH_PIECE + 12, 'B');
  const entry = { type: 'I', text: '', addition: image, application: 'Paint', device: 'L' };

  it('are stored in parts no call of which is larger than a part, and whole', async () => {
    await storeEntry(execute, entry);
    expect(Math.max(...calls.map(({ size }) => size))).toBeLessThanOrEqual(WRITE_PIECE + 64);
    expect(await db.execute('SELECT type, length(addition), addition = ? FROM olix', [image])).toEqual([
      ['I', String(image.length), '1'],
    ]);
    expect(await db.execute('SELECT count(*) FROM olix_part')).toEqual([['0']]);
    // A second copy of the same picture is a repeat, as the trigger decides on the whole.
    await storeEntry(execute, entry);
    expect(await db.execute('SELECT count(*), max(updates) FROM olix')).toEqual([['1', '1']]);
    // Parts a capture left behind go before the next one stores its own.
    await db.execute("INSERT INTO olix_part (capture, part, data) VALUES ('left', 0, 'x')");
    await storeEntry(execute, { ...entry, addition: pngBase64(WRITE_PIECE + 8, 'C') });
    expect(await db.execute('SELECT count(*) FROM olix_part')).toEqual([['0']]);
  });

  it('are left out of the page query, and read once for the card and whole for a paste', async () => {
    await storeEntry(execute, entry);
    await storeEntry(execute, { ...entry, type: 'T', text: 'words', addition: '' });
    const { query, params } = buildHistoryQuery({});
    const page = (await db.execute(query, params)).map(toPageEntry);
    expect(page.map(({ type, addition }) => [type, addition])).toEqual([
      ['T', ''],
      ['I', ''],
    ]);
    const id = page[1].id;
    expect(await readAddition(execute, id)).toBe(image);
    const pieces = calls.filter(({ query: text }) => text.includes('substr(addition'));
    expect(pieces.length).toBe(Math.ceil((image.length + 1) / FETCH_PIECE));

    const onImage = vi.fn();
    // The card's copy is made from the image's bytes, decoded piece by piece.
    let given;
    const toAddress = vi.fn(async (blob) => {
      given = blob;
      return `blob:${blob.size}`;
    });
    const revoke = vi.fn();
    const store = createImageStore({ execute, onImage, toAddress, revoke });
    store.keep([id]);
    store.keep([id]);
    await vi.waitFor(() => expect(onImage).toHaveBeenCalled(), { timeout: 20000 });
    const bytes = Buffer.from(image, 'base64');
    expect(onImage.mock.calls).toEqual([[id, { url: `blob:${bytes.length}`, width: 4000, height: 3000 }]]);
    expect(store.known(id)).toEqual({ url: `blob:${bytes.length}`, width: 4000, height: 3000 });
    expect(given.type).toBe('image/png');
    expect(Buffer.from(await given.arrayBuffer()).equals(bytes)).toBe(true);
    // Shown again, it is not read again.
    const reads = calls.length;
    store.keep([id]);
    await settled();
    expect(calls.length).toBe(reads);
    expect(toAddress).toHaveBeenCalledTimes(1);
  });

  it('a small image is shown from its base64, and a deleted one is told', async () => {
    const small = pngBase64(100);
    await storeEntry(execute, { ...entry, addition: small });
    const [[id]] = await db.execute('SELECT id FROM olix');
    const onImage = vi.fn();
    const warn = vi.fn();
    const store = createImageStore({ execute, onImage, warn });
    store.keep([Number(id)]);
    await vi.waitFor(() => expect(onImage).toHaveBeenCalled(), { timeout: 20000 });
    expect(store.known(Number(id)).url).toBe(`data:image/png;base64,${small}`);
    store.keep([Number(id) + 1]);
    await vi.waitFor(() => expect(warn).toHaveBeenCalled(), { timeout: 20000 });
    expect(warn.mock.calls[0][0]).toMatch(/no longer in the history/);
  });
});
