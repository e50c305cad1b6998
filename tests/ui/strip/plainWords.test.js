import { describe, expect, it } from 'vitest';
import { htmlWords, rtfWords } from '../../../ui/strip/plainWords.js';

describe('the words of an RTF copy', () => {
  it.each([
    ['a plain document', '{\\rtf1\\ansi Hello world}', 'Hello world'],
    [
      'tables of fonts and colours left out',
      '{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0\\cf1 Red words\\par}',
      'Red words',
    ],
    ['paragraphs and lines', '{\\rtf1 one\\par two\\line three}', 'one\ntwo\nthree'],
    ['starred destinations left out', '{\\rtf1{\\*\\generator Writer;}{\\*\\unknown x}kept}', 'kept'],
    ['escaped braces and backslash', '{\\rtf1 a\\{b\\}c\\\\d}', 'a{b}c\\d'],
    ['code page bytes', "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 na\\'efve}", 'café naïve'],
    ['Unicode with stand-ins', "{\\rtf1\\uc1 \\u8364\\'80 and \\u-10179?\\u-8704?}", '€ and \u{1f600}'],
    ['two stand-ins', '{\\rtf1\\uc2 \\u20320??\\u22909??}', '你好'],
    ['a link shows its words only', '{\\rtf1{\\field{\\*\\fldinst HYPERLINK "https://example.com"}{\\fldrslt the site}}}', 'the site'],
    ['a picture left out', '{\\rtf1 before{\\pict\\pngblip 89504e47}after}', 'beforeafter'],
    ['binary data skipped', '{\\rtf1 a{\\*\\blob\\bin3 {}\\}b}', 'ab'],
    ['line ends of the source are no text', '{\\rtf1 split\r\nword}', 'splitword'],
    ['blanks collapse, blank lines go', '{\\rtf1   spaced    out\\par\\par\\par next}', 'spaced out\nnext'],
    ['not RTF at all', 'just text', 'just text'],
    ['empty', '', ''],
    ['unbalanced braces', '}}{\\rtf1 still {read', 'still read'],
  ])('%s', (_name, rtf, words) => {
    expect(rtfWords(rtf)).toBe(words);
  });
});

describe('the words of an HTML copy', () => {
  it('is empty without a parser', () => {
    expect(htmlWords('<b>bold</b>', null)).toBe('');
  });
});
