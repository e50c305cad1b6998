// A colour entry's body painted in its own colour, with black or white text,
// whichever reads better on it.

const newContext = () => globalThis.document?.createElement('canvas').getContext('2d') ?? null;

// {color, background}, or null without a drawing context. The web view's own
// colour parser reads the text: a text it rejects leaves the fill black.
export function colorStyleParts(text, context = newContext()) {
  if (!context) {
    return null;
  }
  context.fillStyle = text;
  context.fillRect(0, 0, 1, 1);
  const [r, g, b] = context.getImageData(0, 0, 1, 1).data;
  const brightness = (299 * r + 587 * g + 114 * b) / 1000;
  return { color: brightness > 128 ? '#000000' : '#FFFFFF', background: text };
}

export function colorStyle(text, context = newContext()) {
  const parts = colorStyleParts(text, context);
  return parts ? `color: ${parts.color};background: ${parts.background}` : '';
}
