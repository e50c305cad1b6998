// The size shown in a card's toolbar: the character count of a text with a
// decimal prefix, or the pixel size of an image.

const prefixes = 'kMGTPEZY';

// n characters as "999B", "1kB", "1000kB", "1MB": rounded half up in whole
// numbers, so no float comes near a half.
export function characterCount(n) {
  if (n === 0) {
    return '0B';
  }
  const group = Math.floor((String(n).length - 1) / 3);
  const unit = 1000 ** group;
  const whole = Math.floor(n / unit);
  const mantissa = whole + (2 * (n - whole * unit) >= unit ? 1 : 0);
  return `${mantissa}${group === 0 ? '' : prefixes[group - 1]}B`;
}

// The width and height stored in a PNG's header, which the base64 text
// begins with; null for anything else.
export function pngSize(base64) {
  let bytes;
  try {
    bytes = atob(String(base64).slice(0, 32));
  } catch {
    return null;
  }
  const signature = '\x89PNG\r\n\x1a\n';
  if (bytes.length < 24 || !bytes.startsWith(signature) || bytes.slice(12, 16) !== 'IHDR') {
    return null;
  }
  const word = (at) =>
    ((bytes.charCodeAt(at) << 24) | (bytes.charCodeAt(at + 1) << 16) | (bytes.charCodeAt(at + 2) << 8) | bytes.charCodeAt(at + 3)) >>> 0;
  return { width: word(16), height: word(20) };
}

// Files, links and colours show no size.
export function sizeLabel(entry) {
  switch (entry?.type) {
    case 'F':
    case 'L':
    case 'C':
      return '';
    case 'I': {
      // The page reads a large image apart from its entry (imageStore.js).
      const size = entry.image ?? pngSize(entry.addition);
      return size ? `${size.width}×${size.height}` : '';
    }
    default:
      return characterCount(String(entry?.text ?? '').length);
  }
}
