// The images of the entries the strip shows. The page query leaves an
// image's addition out (historyQuery.js), and the page never holds a
// picture: each card shows the small copy kept with its entry, which the
// shell makes from the picture the first time the card is shown, and which
// is kept from then on. The copies of the last few pages stay in the page.
import { additionStatement, saveThumbStatement, thumbStatement } from './history.js';

// What a card's body can show of an image at most, in pixels: the card
// draws it at half its size within 240 × 180 CSS pixels.
export const PREVIEW = Object.freeze({ previewWidth: 480, previewHeight: 360 });
// How many images are kept besides those of the page shown.
const KEPT = 30;

// A picture too large to decode has no copy: its card says so, and the empty
// copy kept with its entry spares every later start the attempt.
const image = (width, height, base64) =>
  Object.freeze({
    url: base64 ? `data:image/png;base64,${base64}` : '',
    width: Number(width),
    height: Number(height),
    ...(base64 ? {} : { tooLarge: true }),
  });

// The card's copy of entry `id`'s picture: the one kept with the entry, else
// one made now and kept. A copy that cannot be kept (a read-only history)
// is still shown.
export async function readThumb(execute, id, warn = console.warn) {
  const kept = await execute(thumbStatement, [String(id)]);
  if (kept.length > 0) {
    const [width, height, base64] = kept[0];
    return image(width, height, base64);
  }
  const made = await execute(additionStatement, [String(id)], PREVIEW);
  if (made.length === 0) {
    throw new Error(`entry ${id} is no longer in the history`);
  }
  const [base64, width, height] = made[0];
  try {
    await execute(saveThumbStatement, [width, height, base64, String(id)]);
  } catch (error) {
    warn(`olix: a picture's copy for its card could not be kept: ${error}`);
  }
  return image(width, height, base64);
}

// onImage(id, {url, width, height}) once an image has been read.
export function createImageStore({ execute, onImage, warn = console.warn }) {
  const known = new Map(); // id → image, the least recently shown first
  const reading = new Set();
  let wanted = new Set();

  async function read(id) {
    reading.add(id);
    try {
      const shown = await readThumb(execute, id, warn);
      known.set(id, shown);
      onImage(id, shown);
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
        known.delete(id);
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
        const kept = known.get(id);
        if (kept) {
          known.delete(id);
          known.set(id, kept);
        } else if (!reading.has(id)) {
          read(id);
        }
      }
      trim();
    },
  };
}
