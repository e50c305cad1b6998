// The one window, docked as a full-width strip on the taskbar of the first
// monitor: placed hidden at start, slid up to be shown and down to be
// hidden. It hides whenever it loses the focus, and before a paste.
import { createDock, docking } from '../docking.js';
import { invoke } from '../../shell/index.js';
import * as shellWindow from '../../shell/window.js';
import { startupStep } from '../../startupStep.js';

const quietly = (promise) => promise.catch(() => {});

// Where the strip docks now: on the first monitor, above the taskbar.
async function measure() {
  const [monitor] = await shellWindow.availableMonitors();
  if (!monitor) {
    throw new Error('no monitor');
  }
  const taskbar = await invoke('offset', {});
  return docking({ ...monitor.size, scaleFactor: monitor.scaleFactor }, taskbar);
}

// The window placed hidden on the taskbar; without the shell's answers, the
// geometry of the screen the web view knows.
async function placeWindow() {
  const placed = await startupStep('docking the window', async () => {
    const geometry = await measure();
    await shellWindow.setSize(geometry.width, geometry.height);
    await shellWindow.setPosition(0, geometry.hiddenY);
    return geometry;
  });
  const scaleFactor = window.devicePixelRatio || 1;
  return (
    placed ??
    docking(
      { width: window.screen.width * scaleFactor, height: window.screen.height * scaleFactor, scaleFactor },
      0,
    )
  );
}

// Once the shown window is up and its view draws: the shell maps it only
// when it has a picture of the page as it is now. Not longer than a moment,
// should the web view draw none.
function windowDrawn() {
  return new Promise((done) => {
    const timeout = setTimeout(done, 250);
    requestAnimationFrame(() => {
      clearTimeout(timeout);
      done();
    });
  });
}

// animation(): whether to slide (the setting, read at every move);
// beforeShow(): resolves once the page shows what the window should show
// when it appears. Answers {showWindow, hideWindow, toggleWindow}.
export async function useDock({ animation, beforeShow }) {
  const geometry = await placeWindow();
  const dock = createDock(
    geometry,
    {
      move: (y) => shellWindow.setPosition(0, y),
      // Shown with the page as it is now, then the slide begins.
      show: async () => {
        await beforeShow();
        await shellWindow.show();
        await windowDrawn();
      },
      hide: shellWindow.hide,
      isVisible: shellWindow.isVisible,
    },
    animation,
  );

  // A panel that starts after Olix (or goes, or a monitor that changes)
  // moves the work area: the strip docks again, one change after another.
  let redocking = Promise.resolve();
  const redock = () => {
    redocking = redocking.then(async () => {
      const geometry = await measure();
      await shellWindow.setSize(geometry.width, geometry.height);
      await dock.redock(geometry);
    });
    redocking = redocking.catch(() => {});
  };
  quietly(shellWindow.onWorkAreaChanged(redock));
  // Started again while it runs: that start shows this strip instead.
  quietly(shellWindow.onShowAsked(() => quietly(dock.showWindow())));

  const hide = () => quietly(dock.hideWindow());
  window.addEventListener('blur', hide);
  quietly(shellWindow.onFocusLost(hide));
  window.addEventListener('olix:paste', () =>
    // Hidden first, so the paste keystroke goes to the application that gets the focus back.
    quietly(dock.hideWindow().then(() => invoke('olixa', {}))),
  );

  return {
    showWindow: () => dock.showWindow(),
    hideWindow: () => dock.hideWindow(),
    toggleWindow: () => dock.toggleWindow(),
  };
}
