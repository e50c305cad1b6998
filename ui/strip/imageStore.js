// The images of the entries the strip shows. The page query leaves an
// image's addition out (historyQuery.js); each image is read from the
// history once, in pieces, and kept for its card as an address the card's
// <img> shows, with its natural size: a large one as a copy scaled down to
// what the card can show. The images of the last few pages stay.
import { additionPieceStatement } from './history.js';
import { pngSize } from './sizeLabel.js';

// How much of an addition one read from the history carries, in characters:
// every read of a piece reads the whole addition in the database, so pieces
// are larger here than where they come from the clipboard.
export const FETCH_PIECE = 8 * 1024 * 1024;
// A small image is shown from its base64 as it is.
const INLINE = 64 * 1024;
// How many images are kept besides those of the page shown.
const KEPT = 30;

// The addition of entry `id`, piece by piece: each piece goes to `take` as it comes.
async function readPieces(execute, id, take) {
  for (let start = 1; ; start += FETCH_PIECE) {
    const rows = await execute(additionPieceStatement, [String(start), String(FETCH_PIECE), String(id)]);
    if (rows.length === 0) {
      throw new Error(`entry ${id} is no longer in the history`);
    }
    const piece = String(rows[0][0] ?? '');
    take(piece);
    if (piece.length < FETCH_PIECE) {
      return;
    }
  }
}

// The whole addition of entry `id`.
export async function readAddition(execute, id) {
  const pieces = [];
  await readPieces(execute, id, (piece) => pieces.push(piece));
  return pieces.join('');
}

function bytesOf(base64) {
  if (typeof Uint8Array.fromBase64 === 'function') {
    return Uint8Array.fromBase64(base64);
  }
  const binary = globalThis.atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) {
    bytes[i] = binary.charCodeAt(i);
  }
  return bytes;
}

// The image of entry `id`: its base64 when it is small, else its bytes as a
// PNG blob. The page's policy keeps fetch to its own origin, so a data:
// address cannot be fetched to decode it; each piece is decoded here as it
// comes (a piece is a multiple of four characters), so that no step holds
// the page for long and the whole base64 is never held at once.
export async function readImage(execute, id) {
  let head = '';
  const parts = [];
  await readPieces(execute, id, (piece) => {
    if (parts.length === 0) {
      head = piece;
      // A piece that small is the last, so the whole image.
      if (piece.length <= INLINE) {
        return;
      }
    }
    // A blob a piece: WebKit hands each blob's bytes to another process
    // when it is made, which for the whole picture at once takes a second.
    parts.push(new Blob([bytesOf(piece)]));
  });
  const size = pngSize(head);
  return parts.length === 0 ? { base64: head, size } : { blob: new Blob(parts, { type: 'image/png' }), size };
}

// What a card's body can show of an image at most, in pixels: the card
// draws it at half its size within 240 × 180 CSS pixels.
const PREVIEW_WIDTH = 480;
const PREVIEW_HEIGHT = 360;

// The picture as the card shows it, held by the web view, so that no copy of
// its base64 stays in the page. A large one is scaled down once here: drawn
// at its own size, every paint of the strip would scale all of it again. An
// image element decodes it off the page's thread (createImageBitmap decodes
// on it in WebKit, half a second for each large picture).
async function previewAddress(blob, { width, height }) {
  const scale = Math.min(1, PREVIEW_WIDTH / width, PREVIEW_HEIGHT / height);
  if (!(scale < 1) || typeof globalThis.Image !== 'function' || !globalThis.document) {
    return URL.createObjectURL(blob);
  }
  const whole = URL.createObjectURL(blob);
  const picture = new globalThis.Image();
  try {
    picture.src = whole;
    await picture.decode();
    const canvas = globalThis.document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(width * scale));
    canvas.height = Math.max(1, Math.round(height * scale));
    const context = canvas.getContext('2d');
    context.imageSmoothingQuality = 'high';
    context.drawImage(picture, 0, 0, canvas.width, canvas.height);
    const small = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    return URL.createObjectURL(small ?? blob);
  } finally {
    picture.removeAttribute('src');
    URL.revokeObjectURL(whole);
  }
}

const revokeAddress = (url) => {
  if (url.startsWith('blob:')) {
    URL.revokeObjectURL(url);
  }
};

// onImage(id, {url, width, height}) once an image has been read.
export function createImageStore({
  execute,
  onImage,
  toAddress = previewAddress,
  revoke = revokeAddress,
  warn = console.warn,
}) {
  const known = new Map(); // id → image, the least recently shown first
  const reading = new Set();
  let wanted = new Set();

  function forget(id) {
    revoke(known.get(id).url);
    known.delete(id);
  }

  async function read(id) {
    reading.add(id);
    try {
      const stored = await readImage(execute, id);
      const size = stored.size ?? { width: 0, height: 0 };
      const url = stored.blob ? await toAddress(stored.blob, size) : `data:image/png;base64,${stored.base64}`;
      const image = Object.freeze({ url, width: size.width, height: size.height });
      known.set(id, image);
      onImage(id, image);
      trim();
    } catch (error) {
      warn(`olix: an image of the history could not be read: ${error}`);
    } finally {
      reading.delete(id);
    }
  }

  function trim() {
    for (const id of known.keys()) {
      if (known.size <= KEPT + wanted.size) {
        return;
      }
      if (!wanted.has(id)) {
        forget(id);
      }
    }
  }

  return {
    // The image of entry `id` when it has been read.
    known: (id) => known.get(id),
    // The ids of the page shown: their images are read unless kept already.
    keep(ids) {
      wanted = new Set(ids);
      for (const id of wanted) {
        const image = known.get(id);
        if (image) {
          known.delete(id);
          known.set(id, image);
        } else if (!reading.has(id)) {
          read(id);
        }
      }
      trim();
    },
  };
}
