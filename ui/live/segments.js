// When the audio gathered since the last grab becomes a segment.
export const POLL_MS = 300;
export const STATUS_MS = 2000;
const SPEECH_OVER_SECONDS = 0.5;
const SEGMENT_SECONDS = 5;

// A stretch of speech just ended with more than half a second behind it, or
// five seconds have gathered whatever was heard.
export function segmentEnds(wasSpeaking, { speaking, new_seconds: seconds }) {
  return (wasSpeaking && !speaking && seconds > SPEECH_OVER_SECONDS) || seconds >= SEGMENT_SECONDS;
}
