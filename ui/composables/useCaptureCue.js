// What every capture sounds and shows: the capture sound, unless the setting
// is off or a dictation runs, and the tray's flash.
const quietly = (promise) => promise.catch(() => {});

// settings: the desktop settings; tray: the tray (useTray); recording():
// whether a dictation runs now.
export function useCaptureCue({ settings, tray, recording }) {
  // One element for every capture: making one per capture costs the web
  // process a media pipeline each time, which a burst of copies cannot afford.
  let captureSound;
  window.addEventListener('olix:copy', () => {
    if (!recording() && settings.sound) {
      // A sound that cannot play is no loss; a new capture starts it again.
      // It starts in a task of its own, after the capture's insert is sent:
      // the first element sets up the web process's media system, which can
      // hold the page for seconds on a new profile, and the copy must not wait.
      setTimeout(() => {
        quietly(
          Promise.resolve().then(() => {
            captureSound ??= new Audio('/Olix.mp3');
            captureSound.currentTime = 0;
            return captureSound.play();
          }),
        );
      }, 0);
    }
    quietly(tray.flash());
  });
}
