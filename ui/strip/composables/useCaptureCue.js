// What every capture sounds and shows: the capture sound, unless the setting
// is off or a dictation runs, and the tray's flash.
const quietly = (promise) => promise.catch(() => {});

// settings: the desktop settings; tray: the tray (useTray); recording():
// whether a dictation runs now.
export function useCaptureCue({ settings, tray, recording }) {
  // One element for every capture: making one per capture costs the web
  // process a media pipeline each time, which a burst of copies cannot afford.
  // The web view's media player reads web and blob addresses only, not our
  // page's own scheme, so the file is fetched once and played from a blob.
  let captureSound;
  const sound = () => {
    captureSound ??= fetch('/Olix.mp3')
      .then((response) => (response.ok ? response.blob() : Promise.reject(new Error(`${response.status}`))))
      .then((blob) => new Audio(URL.createObjectURL(blob)))
      .catch((error) => {
        // Fetched again at the next capture.
        captureSound = undefined;
        throw error;
      });
    return captureSound;
  };
  window.addEventListener('olix:copy', () => {
    if (!recording() && settings.sound) {
      // A sound that cannot play is no loss; a new capture starts it again.
      // It starts in a task of its own, after the capture's insert is sent:
      // the first element sets up the web process's media system, which can
      // hold the page for seconds on a new profile, and the copy must not wait.
      setTimeout(() => {
        quietly(
          sound().then((element) => {
            element.currentTime = 0;
            return element.play();
          }),
        );
      }, 0);
    }
    quietly(tray.flash());
  });
}
