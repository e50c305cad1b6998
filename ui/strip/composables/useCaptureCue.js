// What every capture sounds and shows: the capture sound, unless the setting
// is off or a dictation runs, and the tray's flash.
const quietly = (promise) => promise.catch(() => {});

// How long an output runs on after its last sound: the sound server still
// plays the end of it, and copies in a burst find it running.
const GRACE_S = 0.25;
// How much of a new output is played before its first sound: the sound
// server does not sound its first moments, more than a second of them on a
// busy machine.
const WARM_S = 1.5;
const waitMs = (ms) => new Promise((done) => setTimeout(done, ms));

// settings: the desktop settings; tray: the tray (useTray); recording():
// whether a dictation runs now; prepareAfter: settles once the start's own
// work is done.
export function useCaptureCue({ settings, tray, recording, prepareAfter = Promise.resolve() }) {
  // The sound is decoded once, and each capture plays it on a source of its
  // own, over the one before if that still plays. One audio element for every
  // capture was started again while the sound server still played its last
  // sound, which silenced copies a second or two apart. An output runs only
  // while sounds play and is closed after them: a running output wakes the
  // web process hundreds of times a second, and one suspended and resumed
  // skipped the start of its next sound.
  let output;
  let decoded;
  let resting;
  const open = () => {
    if (!output) {
      const context = new AudioContext();
      const ready = (async () => {
        // Until the output has run a moment: its clock stands until it does.
        for (let tries = 0; tries < 150 && context.currentTime < WARM_S && context.state !== 'closed'; tries += 1) {
          await waitMs(20);
        }
      })();
      // Where the last sound starts and ends on its clock, and when its copy came.
      output = { context, ready, start: 0, end: 0, copied: undefined };
    }
    return output;
  };
  const sound = () => {
    const { context } = open();
    decoded ??= fetch('/Olix.mp3')
      .then((response) => (response.ok ? response.arrayBuffer() : Promise.reject(new Error(`${response.status}`))))
      .then((bytes) => context.decodeAudioData(bytes))
      .catch((error) => {
        // Fetched again at the next capture.
        decoded = undefined;
        throw error;
      });
    return decoded;
  };
  const rest = () => {
    clearTimeout(resting);
    if (!output) {
      return;
    }
    const { context, end } = output;
    const left = end + GRACE_S + (context.outputLatency || 0) - context.currentTime;
    if (left > 0) {
      resting = setTimeout(rest, left * 1000);
      return;
    }
    output = undefined;
    quietly(context.close());
  };
  const play = async (buffer, copied) => {
    clearTimeout(resting);
    const current = open();
    await current.ready;
    const { context } = current;
    // Sounds of copies in a burst as far apart as their copies: each is heard
    // on its own, and the output runs on through the burst.
    const after = current.copied === undefined ? 0 : current.start + (copied - current.copied) / 1000;
    const at = Math.max(context.currentTime, after);
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    source.start(at);
    Object.assign(current, { start: at, end: Math.max(current.end, at + buffer.duration), copied });
    if (current === output) {
      rest();
    }
  };

  // Made in a task of its own, before the first copy where it can: the first
  // output sets up the web process's media system, which can hold the page
  // for seconds on a new profile. Not before the start's own work, which it
  // would hold up.
  if (settings.sound) {
    prepareAfter.then(() => setTimeout(() => quietly(sound().then(rest)), 0));
  }
  window.addEventListener('olix:copy', () => {
    if (!recording() && settings.sound) {
      // A sound that cannot play is no loss; the next capture tries again.
      // It starts after the capture's insert is sent: the copy must not wait.
      const copied = performance.now();
      setTimeout(() => quietly(sound().then((buffer) => play(buffer, copied))), 0);
    }
    quietly(tray.flash());
  });
}
