// What every capture sounds and shows: the capture sound, unless the setting
// is off or a dictation runs, and the tray's flash.
const quietly = (promise) => promise.catch(() => {});

// Lets go of an element's media: its pipeline and the sound server's stream
// end with it, so the web process rests until the next sound. Not before the
// media has been looked into: until then its reading threads may wait for the
// web process's main thread, and a pipeline torn down meanwhile holds that
// thread for good, which freezes the page. A play the page's hiding cut short
// is such a case.
const HAVE_METADATA = 1;
const release = (audio) => {
  if (audio.readyState < HAVE_METADATA && !audio.error) {
    const settled = () => release(audio);
    audio.addEventListener('loadedmetadata', settled, { once: true });
    audio.addEventListener('error', settled, { once: true });
    return;
  }
  audio.removeAttribute('src');
  audio.load();
};

// How many sounds play at once at the most: each is a media pipeline of the
// web process, and a burst of copies (a script's, a thousand in seconds)
// would otherwise build one a copy. The copies past it are silent.
const MOST_PLAYING = 2;
// An element that has neither ended nor failed by then gives its place back.
const LONGEST_MS = 5_000;

// settings: the desktop settings; tray: the tray (useTray); recording():
// whether a dictation runs now; prepareAfter: settles once the start's own
// work is done.
export function useCaptureCue({ settings, tray, recording, prepareAfter = Promise.resolve() }) {
  // Each capture plays the sound on an element of its own, over the one
  // before if that still plays. An element fills the sound server's stream
  // before its clock starts, so its first moments are heard, and it is let go
  // once it ends. Playing ones are held here until then, a few at the most. The web view's
  // media player reads web and blob addresses only, not our page's own
  // scheme: the file is fetched once and played from a blob.
  const playing = new Set();
  let address;
  const sound = () => {
    address ??= fetch('/Olix.mp3')
      .then((response) => (response.ok ? response.blob() : Promise.reject(new Error(`${response.status}`))))
      .then((blob) => URL.createObjectURL(blob))
      .catch((error) => {
        // Fetched again at the next capture.
        address = undefined;
        throw error;
      });
    return address;
  };
  const play = async () => {
    // The place is taken before the first wait: the copies of a burst come
    // in tasks of their own, each before the one before has its element.
    if (playing.size >= MOST_PLAYING) {
      return undefined;
    }
    const place = {};
    playing.add(place);
    const timer = setTimeout(() => done(), LONGEST_MS);
    const done = () => {
      clearTimeout(timer);
      if (playing.delete(place) && place.audio) {
        release(place.audio);
      }
    };
    try {
      place.audio = new Audio(await sound());
    } catch (error) {
      done();
      throw error;
    }
    const { audio } = place;
    audio.addEventListener('ended', done, { once: true });
    audio.addEventListener('error', done, { once: true });
    // The web view stops a play that is still starting when the page is
    // hidden, as the strip is at any moment; it starts again once.
    return audio
      .play()
      .catch((error) => (error?.name === 'AbortError' && playing.has(place) ? audio.play() : Promise.reject(error)))
      .catch((error) => {
        done();
        throw error;
      });
  };

  // Loaded once in a task of its own, before the first copy where it can: the
  // first element sets up the web process's media system, which can hold the
  // page for seconds on a new profile. Not before the start's own work, which
  // it would hold up.
  const prepare = () =>
    sound().then((src) => {
      const audio = new Audio();
      audio.preload = 'auto';
      const done = () => release(audio);
      audio.addEventListener('canplaythrough', done, { once: true });
      audio.addEventListener('error', done, { once: true });
      audio.src = src;
    });
  if (settings.sound) {
    prepareAfter.then(() => setTimeout(() => quietly(prepare()), 0));
  }
  window.addEventListener('olix:copy', () => {
    if (!recording() && settings.sound) {
      // A sound that cannot play is no loss; the next capture tries again.
      // It starts after the capture's insert is sent: the copy must not wait.
      setTimeout(() => quietly(play()), 0);
    }
    quietly(tray.flash());
  });
}
