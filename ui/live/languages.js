// The target languages the screen offers, in the order of the picker and of
// the chips.
const table = `en English, fr French, cs Czech, de German, es Spanish, it Italian, pt Portuguese, nl Dutch,
pl Polish, ru Russian, uk Ukrainian, zh Chinese, ja Japanese, ko Korean, ar Arabic, hi Hindi, bn Bengali,
tr Turkish, vi Vietnamese, th Thai, sv Swedish, da Danish, fi Finnish, no Norwegian, el Greek, he Hebrew,
hu Hungarian, ro Romanian, bg Bulgarian, hr Croatian, sk Slovak, sl Slovenian, sr Serbian, lt Lithuanian,
lv Latvian, et Estonian, ca Catalan, gl Galician, id Indonesian, ms Malay, tl Tagalog, sw Swahili,
af Afrikaans, fa Persian, ur Urdu, ta Tamil, ml Malayalam, kn Kannada, gu Gujarati, mr Marathi, pa Punjabi,
my Burmese, km Khmer, lo Lao, ka Georgian, hy Armenian, mn Mongolian, ne Nepali, si Sinhala, am Amharic,
cy Welsh, ga Irish, is Icelandic, sq Albanian, mk Macedonian, bs Bosnian, az Azerbaijani, kk Kazakh,
uz Uzbek, be Belarusian`;

export const languages = table.split(',').map((row) => {
  const [code, name] = row.trim().split(' ');
  return { code, name };
});

export const DEFAULT_TARGETS = ['en'];

// The chips follow the table, whatever order the languages were picked in.
export function chips(selected) {
  return languages.filter(({ code }) => selected.includes(code)).map(({ code }) => ({ code, label: code.toUpperCase() }));
}

export const pickerLabel = ({ code, name }) => `${code.toUpperCase()} ${name}`;

// In place: removes the code when it is picked, else appends it.
export function toggleIn(selected, code) {
  const at = selected.indexOf(code);
  if (at === -1) {
    selected.push(code);
  } else {
    selected.splice(at, 1);
  }
}
