import { describe, expect, it } from 'vitest';
import { addFront, newEntry } from '../../../ui/live/entries.js';
import { chips, languages, pickerLabel, toggleIn } from '../../../ui/live/languages.js';
import { percent, prependLine, shownLog, timingSummary } from '../../../ui/live/logLines.js';
import { bubbleHeader, footerPieces, statusDotClass, translateNowInert } from '../../../ui/live/look.js';
import { segmentEnds } from '../../../ui/live/segments.js';
import { createSideChooser } from '../../../ui/live/sides.js';

describe('the language table', () => {
  it('holds 70 distinct two-letter codes in the fixed order', () => {
    expect(languages).toHaveLength(70);
    expect(new Set(languages.map(({ code }) => code)).size).toBe(70);
    expect(languages.every(({ code, name }) => /^[a-z]{2}$/.test(code) && /^[A-Z][a-z]+$/.test(name))).toBe(true);
    expect(languages.slice(0, 4)).toEqual([
      { code: 'en', name: 'English' },
      { code: 'fr', name: 'French' },
      { code: 'cs', name: 'Czech' },
      { code: 'de', name: 'German' },
    ]);
    expect(languages.at(-1)).toEqual({ code: 'be', name: 'Belarusian' });
    expect(pickerLabel(languages[0])).toBe('EN English');
  });

  it('shows the chips in table order and toggles in picking order', () => {
    const selected = ['en'];
    for (const code of ['en', 'de', 'fr']) {
      toggleIn(selected, code);
    }
    expect(selected).toEqual(['de', 'fr']);
    expect(chips(selected)).toEqual([
      { code: 'fr', label: 'FR' },
      { code: 'de', label: 'DE' },
    ]);
    toggleIn(selected, 'de');
    toggleIn(selected, 'fr');
    expect(chips(selected)).toEqual([]);
  });
});

describe('the end of a segment', () => {
  it.each([
    [false, true, 9, true, 'five seconds or more, whatever was heard'],
    [false, false, 5, true, 'exactly five seconds'],
    [false, false, 4.99, false, 'silence under five seconds'],
    [true, false, 0.51, true, 'speech over with more than half a second'],
    [true, false, 0.5, false, 'speech over with exactly half a second'],
    [true, true, 3, false, 'still speaking'],
    [false, false, 3, false, 'no speech before'],
  ])('was speaking %s, now %s, %s s new: %s (%s)', (wasSpeaking, speaking, seconds, ends) => {
    expect(segmentEnds(wasSpeaking, { speaking, new_seconds: seconds })).toBe(ends);
  });
});

describe('bubble sides', () => {
  it('are relative to the bubble before: a new language takes the other side', () => {
    const choose = createSideChooser();
    const entries = [];
    const sides = ['en', 'fr', 'en', 'en', 'de'].map((lang) => {
      addFront(entries, newEntry('x', 16000, 1, entries[0]));
      entries[0].side = choose(lang, entries[0]);
      // The translation's answer brings the same language back.
      entries[0].side = choose(lang, entries[0]);
      return entries[0].side;
    });
    expect(sides).toEqual(['right', 'left', 'right', 'right', 'left']);
  });
});

describe('texts of the log and the bubbles', () => {
  it('rounds confidences to whole percents', () => {
    expect([1, 0, 0.874, 0.125].map(percent)).toEqual([100, 0, 87, 13]);
  });

  it('puts the newest line on top and shows Ready. only for an empty log', () => {
    const log = prependLine(prependLine('', '10:00:00', 'one'), '10:00:01', 'two');
    expect(log).toBe('[10:00:01] two\n[10:00:00] one\n');
    expect([shownLog(''), shownLog(log)]).toEqual(['Ready.', log]);
  });

  const timings = {
    samples: 24000,
    audio_secs: 1.5,
    transcribe_ms: 120,
    detect_ms: 0,
    translations: [
      { lang: 'fr', ms: 30 },
      { lang: 'de', ms: 45 },
    ],
  };

  it('sums the timings of an entry, with or without translations', () => {
    expect(timingSummary({ lang: 'en', confidence: 0.9, timings })).toBe(
      '⏱ 24000 samples (1.5s) | transcribe 120ms | detect 0ms (en 90%) | fr 30ms | de 45ms | total 195ms',
    );
    expect(timingSummary({ lang: 'en', confidence: 1, timings: { ...timings, detect_ms: 7, translations: [] } })).toBe(
      '⏱ 24000 samples (1.5s) | transcribe 120ms | detect 7ms (en 100%) | total 127ms',
    );
  });

  it('writes the footer in pieces and the header in the detected language', () => {
    expect(footerPieces(timings)).toEqual(['1.5s', '·', 'transcribe 120ms', '·', 'detect 0ms', '·', 'fr 30ms', '·', 'de 45ms']);
    expect(bubbleHeader({ lang: '', confidence: 0 })).toBe('detecting…');
    expect(bubbleHeader({ lang: 'en', confidence: 0 })).toBe('en 0%');
  });
});

describe('the look of the controls', () => {
  it.each([
    [{ speaking: true, listening: true }, 'bg-green-400 animate-pulse'],
    [{ speaking: false, listening: true }, 'bg-red-500 animate-pulse'],
    [{ speaking: false, listening: false }, 'bg-gray-600'],
  ])('status dot %o', (state, colour) => {
    expect(statusDotClass(state)).toBe(`h-3 w-3 shrink-0 rounded-full ${colour}`);
  });

  it.each([
    [true, false, false],
    [true, true, true],
    [false, false, true],
  ])('translate-now with listening %s, processing %s is inert: %s', (listening, processing, inert) => {
    expect(translateNowInert({ listening, processing })).toBe(inert);
  });
});
