// What every capture sounds and shows: the capture sound, unless the setting
// is off or a dictation runs, and the tray's flash.
const quietly = (promise) => promise.catch(() => {});

// How long the sound's output stays open after the last capture.
const OPEN_MS = 10_000;
// How much of an output that opens again is played before the sound starts:
// the sound server does not sound its first moments.
const WARM_S = 0.5;
const waitMs = (ms) => new Promise((done) => setTimeout(done, ms));

// settings: the desktop settings; tray: the tray (useTray); recording():
// whether a dictation runs now; prepareAfter: settles once the start's own
// work is done.
export function useCaptureCue({ settings, tray, recording, prepareAfter = Promise.resolve() }) {
  // The sound is decoded once, and each capture plays it on a source of its
  // own, over the one before if that still plays. One audio element for every
  // capture was started again while the sound server still played its last
  // sound, which silenced copies a second or two apart. The output stays
  // open while copies come and rests after a while without one.
  let context;
  let decoded;
  let resting;
  const sound = () => {
    context ??= new AudioContext();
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
    resting = setTimeout(() => quietly(context.suspend()), OPEN_MS);
  };
  const play = async (buffer) => {
    rest();
    if (context.state !== 'running') {
      await context.resume();
      // Until the output has run a moment: its clock stands until it does.
      const from = context.currentTime;
      for (let tries = 0; tries < 100 && context.currentTime < from + WARM_S; tries += 1) {
        await waitMs(20);
      }
    }
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    source.start();
  };

  // Made in a task of its own, before the first copy where it can: the output
  // sets up the web process's media system, which can hold the page for
  // seconds on a new profile, and a new output does not sound its first
  // moments either. Not before the start's own work, which it would hold up.
  if (settings.sound) {
    prepareAfter.then(() => setTimeout(() => quietly(sound().then(rest)), 0));
  }
  window.addEventListener('olix:copy', () => {
    if (!recording() && settings.sound) {
      // A sound that cannot play is no loss; the next capture tries again.
      // It starts after the capture's insert is sent: the copy must not wait.
      setTimeout(() => quietly(sound().then(play)), 0);
    }
    quietly(tray.flash());
  });
}
