// Bubbles change sides when the language changes: a side is relative to the
// bubble before, not fixed per language.
const other = (side) => (side === 'right' ? 'left' : 'right');

// Answers chooseSide(lang, newest): the side for the newest entry (or none),
// remembering the language of each decision.
export function createSideChooser() {
  let previousLang = '';
  return (lang, newest) => {
    const changed = previousLang !== '' && lang !== previousLang;
    previousLang = lang;
    if (changed) {
      return other(newest?.side);
    }
    return newest?.side ?? 'right';
  };
}
