// The conversation: one entry per segment, newest first.
import { toRaw } from 'vue';

const MAX_ENTRIES = 50;
const SAMPLE_RATE = 16000;

// A new bubble takes the side of the one before it until its language is known.
export function newEntry(text, samples, transcribeMs, newest) {
  return {
    lang: '',
    confidence: 0,
    text,
    translations: [],
    timings: {
      samples,
      audio_secs: samples / SAMPLE_RATE,
      transcribe_ms: transcribeMs,
      detect_ms: 0,
      translations: [],
    },
    side: newest?.side ?? 'right',
    translating: true,
  };
}

// Puts the entry in front and drops the oldest beyond the cap.
export function addFront(entries, entry) {
  entries.unshift(entry);
  if (entries.length > MAX_ENTRIES) {
    entries.splice(MAX_ENTRIES);
  }
}

// Oldest at the top, as a chat reads.
export const shownOldestFirst = (entries) => [...entries].reverse();

// Stable keys for the rendered bubbles without adding a field to the entries.
const keys = new WeakMap();
let nextKey = 1;
export function entryKey(entry) {
  const raw = toRaw(entry);
  if (!keys.has(raw)) {
    keys.set(raw, nextKey++);
  }
  return keys.get(raw);
}
