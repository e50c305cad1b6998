// The icon classes of the strip screen: the filters of the main bar, keyed by
// their number, and the type icons of the cards.

export const categoryIcons = Object.freeze({
  1: 'i-[mdi/bookmark] text-red-500',
  2: 'i-[mdi/bookmark] text-yellow-500',
  3: 'i-[mdi/bookmark] text-green-500',
  4: 'i-[mdi/heart] text-rose-500',
  5: 'i-[mdi/file-image-box] text-orange-500',
  6: 'i-[mdi/folder-file] text-amber-300',
  7: 'i-[mdi/link-variant] text-white',
  8: 'i-[mdi/palette-swatch] text-fuchsia-500',
});

const typeIcons = {
  I: 'i-[mdi/file-image-box]',
  F: 'i-[mdi/folder-file]',
  L: 'i-[mdi/link-variant]',
  C: 'i-[mdi/palette-swatch]',
};

export function typeIcon(type) {
  return typeIcons[type] ?? 'i-[mdi/text-box]';
}

// The card header's colour: the three bookmarks, and blue for every other tag.
export function headerColour(tag) {
  return { 1: 'bg-red-500', 2: 'bg-yellow-500', 3: 'bg-green-500' }[tag] ?? 'bg-blue-600';
}
