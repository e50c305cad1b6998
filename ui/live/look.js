// The screen's classes and short texts that depend on its state.
import { percent, seconds } from './logLines.js';

const dot = 'h-3 w-3 shrink-0 rounded-full';

export function statusDotClass({ speaking, listening }) {
  if (speaking) {
    return `${dot} bg-green-400 animate-pulse`;
  }
  return listening ? `${dot} bg-red-500 animate-pulse` : `${dot} bg-gray-600`;
}

export const pickerButtonClass = (selected) => (selected ? 'bg-blue-600 text-white' : 'bg-gray-800 text-gray-300');

export const pickerToggleText = (open) => (open ? '✕' : '+');

// A bubble's colours by its side.
export const sideClasses = {
  right: {
    row: 'justify-end',
    bubble: 'bg-blue-600 rounded-br-sm',
    header: 'text-blue-200',
    block: 'border-blue-500/40',
    blockLang: 'text-blue-300',
    footer: 'text-blue-200',
  },
  left: {
    row: 'justify-start',
    bubble: 'bg-gray-700 rounded-bl-sm',
    header: 'text-gray-400',
    block: 'border-gray-600',
    blockLang: 'text-blue-400',
    footer: 'text-gray-400',
  },
};

export const bubbleHeader = ({ lang, confidence }) => (lang === '' ? 'detecting…' : `${lang} ${percent(confidence)}%`);

export function footerPieces(timings) {
  return [
    `${seconds(timings.audio_secs)}s`,
    '·',
    `transcribe ${timings.transcribe_ms}ms`,
    '·',
    `detect ${timings.detect_ms}ms`,
    ...timings.translations.flatMap(({ lang, ms }) => ['·', `${lang} ${ms}ms`]),
  ];
}

// Inert while nothing listens or a segment is under way.
export const translateNowInert = ({ listening, processing }) => !listening || processing;

export const translateNowIcon = (processing) =>
  processing
    ? 'i-[lucide/loader-2] text-3xl text-white animate-spin'
    : 'i-[lucide/languages] text-3xl text-white';
