// A large image through the history: a picture stays in the shell (bound to
// the insert, put on the clipboard for a paste, scaled there for its card),
// other large additions are stored in parts, and a card's small copy is kept
// with its entry, so that it is made only once.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ClipboardImage, WRITE_PIECE, storeEntry } from '../../../ui/strip/capture.js';
import { eraseStatements } from '../../../ui/strip/history.js';
import { initDatabase } from '../../../ui/strip/historyFile.js';
import { buildHistoryQuery, toPageEntry } from '../../../ui/strip/historyQuery.js';
import { PREVIEW, createImageStore } from '../../../ui/strip/imageStore.js';
import { sqliteDatabase } from '../support/sqlite.js';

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
  const picture = pngBase64(WRITE_PIECE * 3, 'B');
  const small = pngBase64(200, 'S');
  beforeEach(async () => {
    db = await sqliteDatabase();
    calls = [];
    // The shell's execute: it binds a snapshot's picture, and answers a
    // picture's copy for a card.
    execute = (query, params = [], options = {}) => {
      calls.push({ query, params, options, size: params.reduce((sum, value) => sum + String(value).length, 0) });
      if (options.imageParam) {
        const bound = [...params];
        bound[options.imageParam - 1] = picture;
        return db.execute(query, bound);
      }
      if (options.previewWidth) {
        return db.execute(query, params).then((rows) => rows.map(() => [small, '4000', '3000']));
      }
      return db.execute(query, params);
    };
    expect(await initDatabase(db.execute, { startCapture: () => {} })).toBe(true);
  });
  afterEach(() => db.remove());

  const entry = { type: 'I', text: '', application: 'Paint', device: 'L' };

  it('a picture of the clipboard is bound by the shell; other large additions go in parts', async () => {
    await storeEntry(execute, { ...entry, addition: new ClipboardImage(7) });
    expect(calls).toHaveLength(1);
    expect(calls[0].options).toEqual({ imageParam: 3, imageSnapshot: 7 });
    expect(calls[0].size).toBeLessThan(100);
    expect(await db.execute('SELECT type, addition = ? FROM olix', [picture])).toEqual([['I', '1']]);
    // The start's capture names no snapshot: the newest is bound.
    expect(new ClipboardImage(undefined).bindAs(3)).toEqual({ imageParam: 3 });

    calls = [];
    const html = `<p>${'x'.repeat(WRITE_PIECE * 2)}</p>`;
    await storeEntry(execute, { ...entry, type: 'H', text: 'x', addition: html });
    expect(Math.max(...calls.map(({ size }) => size))).toBeLessThanOrEqual(WRITE_PIECE + 64);
    expect(await db.execute("SELECT addition = ? FROM olix WHERE type = 'H'", [html])).toEqual([['1']]);
    expect(await db.execute('SELECT count(*) FROM olix_part')).toEqual([['0']]);
  });

  it('a card shows the copy the shell made once and kept with the entry, also after a restart', async () => {
    await storeEntry(execute, { ...entry, addition: new ClipboardImage(1) });
    const { query, params } = buildHistoryQuery({});
    const [page] = (await db.execute(query, params)).map(toPageEntry);
    expect(page.addition).toBe('');
    const shown = { url: `data:image/png;base64,${small}`, width: 4000, height: 3000 };
    const previews = () => calls.filter(({ options }) => options.previewWidth);

    const onImage = vi.fn();
    const store = createImageStore({ execute, onImage });
    store.keep([page.id]);
    store.keep([page.id]);
    await vi.waitFor(() => expect(onImage).toHaveBeenCalled(), { timeout: 20000 });
    expect(onImage.mock.calls).toEqual([[page.id, shown]]);
    expect(previews().map(({ options }) => options)).toEqual([PREVIEW]);
    expect(await db.execute('SELECT id, width, height, image = ? FROM olix_thumb', [small])).toEqual([
      [String(page.id), '4000', '3000', '1'],
    ]);
    // Shown again, it is not read again.
    const reads = calls.length;
    store.keep([page.id]);
    await settled();
    expect(calls.length).toBe(reads);

    // After a restart the kept copy is shown: the picture is not scaled again.
    const again = vi.fn();
    createImageStore({ execute, onImage: again }).keep([page.id]);
    await vi.waitFor(() => expect(again).toHaveBeenCalled(), { timeout: 20000 });
    expect(again.mock.calls).toEqual([[page.id, shown]]);
    expect(previews()).toHaveLength(1);
  });

  it('a picture too large to decode is marked with its entry and never tried again', async () => {
    await storeEntry(execute, { ...entry, addition: new ClipboardImage(1) });
    const [[id]] = await db.execute('SELECT id FROM olix');
    const previews = [];
    // The shell answers an empty copy with the size the picture claims.
    const refusing = (query, params = [], options = {}) => {
      if (options.previewWidth) {
        previews.push(params);
        return db.execute(query, params).then((rows) => rows.map(() => ['', '60000', '60000']));
      }
      return execute(query, params, options);
    };
    const refused = { url: '', width: 60000, height: 60000, tooLarge: true };
    for (const start of ['first', 'after a restart']) {
      const onImage = vi.fn();
      createImageStore({ execute: refusing, onImage }).keep([Number(id)]);
      await vi.waitFor(() => expect(onImage).toHaveBeenCalled(), { timeout: 20000 });
      expect(onImage.mock.calls, start).toEqual([[Number(id), refused]]);
    }
    expect(previews).toHaveLength(1);
    expect(await db.execute('SELECT id, width, height, image FROM olix_thumb')).toEqual([[id, '60000', '60000', '']]);
  });

  it('a copy goes with its entry, deleted or erased, and a deleted entry is told', async () => {
    for (const snapshot of [1, 2]) {
      await db.execute('INSERT INTO olix (type, text, addition, application, device) VALUES (?, ?, ?, ?, ?)', [
        'I',
        `picture ${snapshot}`,
        'x',
        '',
        'L',
      ]);
    }
    const ids = (await db.execute('SELECT id FROM olix ORDER BY id')).map(([id]) => Number(id));
    const onImage = vi.fn();
    const warn = vi.fn();
    const store = createImageStore({ execute, onImage, warn });
    store.keep(ids);
    await vi.waitFor(() => expect(onImage).toHaveBeenCalledTimes(2), { timeout: 20000 });
    await db.execute(`DELETE FROM olix WHERE id = ${ids[0]}`);
    expect(await db.execute('SELECT id FROM olix_thumb')).toEqual([[String(ids[1])]]);
    for (const statement of eraseStatements) {
      await db.execute(statement);
    }
    expect(await db.execute('SELECT count(*) FROM olix_thumb')).toEqual([['0']]);
    expect(await db.execute("SELECT name FROM sqlite_master WHERE name = 'olix_thumb_delete'")).toEqual([
      ['olix_thumb_delete'],
    ]);

    store.keep([ids[1] + 1]);
    await vi.waitFor(() => expect(warn).toHaveBeenCalled(), { timeout: 20000 });
    expect(warn.mock.calls[0][0]).toMatch(/no longer in the history/);
  });
});
