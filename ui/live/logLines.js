// The texts of the log panel and of the bubbles' numbers.

export const percent = (confidence) => Math.round(confidence * 100);

export const seconds = (value) => Number(value ?? 0).toFixed(1);

// The newest line goes on top; the log is never trimmed.
export const prependLine = (log, time, message) => `[${time}] ${message}\n${log}`;

export const shownLog = (log) => log || 'Ready.';

// Rejections of the bridge are plain texts; anything else still says what it was.
export function errorText(error) {
  return typeof error === 'string' ? error : (error?.message ?? String(error));
}

export const detectionLine = ({ lang, confidence, detect_ms: ms }) => `🌐 ${lang} ${percent(confidence)}% (${ms}ms)`;

export const translationLine = ({ lang, text }) => `  → [${lang}] ${text}`;

export function timingSummary(entry) {
  const { timings } = entry;
  const perLanguage = timings.translations.map(({ lang, ms }) => `${lang} ${ms}ms`);
  const total = timings.translations.reduce((sum, { ms }) => sum + ms, timings.transcribe_ms + timings.detect_ms);
  const pieces = [
    `${timings.samples} samples (${seconds(timings.audio_secs)}s)`,
    `transcribe ${timings.transcribe_ms}ms`,
    `detect ${timings.detect_ms}ms (${entry.lang} ${percent(entry.confidence)}%)`,
    ...perLanguage,
    `total ${total}ms`,
  ];
  return `⏱ ${pieces.join(' | ')}`;
}
