// The window is a full-width strip docked on the taskbar's top edge: hidden,
// its top edge lies on the taskbar; shown, its bottom edge does. Everything is
// in physical pixels; the horizontal position is always 0.

export const STRIP_HEIGHT = 300;
export const SLIDE_STEP = 120;

// Fractional scale factors would give fractional pixels; round them away.
export function docking({ width, height, scaleFactor }, taskbar) {
  const stripHeight = Math.round(STRIP_HEIGHT * scaleFactor);
  const hiddenY = height - taskbar;
  return { width, height: stripHeight, hiddenY, shownY: hiddenY - stripHeight };
}

// Slides over a window given as {move(y), show(), hide(), isVisible()}, each
// answering a promise. animation() says whether to slide or jump.
export function createDock(geometry, window, animation = () => true) {
  let { hiddenY, shownY } = geometry;
  const clamp = (y) => Math.min(hiddenY, Math.max(shownY, y));

  const dock = {
    trackedY: hiddenY,
    sliding: false,
    // Where the latest show or hide wants the window: a later one overtakes
    // an earlier one still under way, which then stops where it is.
    wanted: hiddenY,
    // While the window is asked to show: the shell may not count it visible yet.
    coming: false,

    // Each step waits only for the previous move; no timer paces the slide.
    // A move asked for while another slide runs jumps, and the running slide
    // goes on from wherever that left the window, as long as nothing else
    // is wanted meanwhile.
    async slideTo(y) {
      dock.wanted = y;
      if (!animation() || dock.sliding) {
        // Recorded before the move, so that a running slide already sees it
        // when its own pending step comes back.
        dock.trackedY = y;
        await window.move(y);
        return;
      }
      dock.sliding = true;
      try {
        const up = y === shownY;
        const step = up ? -SLIDE_STEP : SLIDE_STEP;
        while (dock.wanted === y && (up ? dock.trackedY > y : dock.trackedY < y)) {
          dock.trackedY = clamp(dock.trackedY + step);
          await window.move(dock.trackedY);
        }
      } finally {
        // A failed move must not leave every later slide jumping.
        dock.sliding = false;
      }
    },

    // A hide while the window comes up leaves it hidden where it is: no
    // slide moves a window that is no longer shown.
    async showWindow() {
      dock.wanted = shownY;
      dock.coming = true;
      try {
        await window.show();
      } finally {
        dock.coming = false;
      }
      if (dock.wanted === shownY) {
        await dock.slideTo(shownY);
      }
    },

    // A show during the slide down keeps the window up.
    async hideWindow() {
      await dock.slideTo(hiddenY);
      if (dock.wanted === hiddenY) {
        await window.hide();
      }
    },

    // The work area moved (a panel came or went): the hidden place and the
    // slide's end move with it, and the window goes at once to the one it is
    // meant to be at. A slide under way stops, as for a later show or hide.
    async redock(next) {
      const up = dock.wanted === shownY;
      ({ hiddenY, shownY } = next);
      dock.wanted = up ? shownY : hiddenY;
      dock.trackedY = dock.wanted;
      await window.move(dock.trackedY);
    },

    // A press while the window is coming up puts it away again.
    async toggleWindow() {
      if (dock.coming || (await window.isVisible())) {
        await dock.hideWindow();
      } else {
        await dock.showWindow();
      }
    },
  };
  return dock;
}
