// The tray icon and its menu, there or not as the setting says. It lights up
// for a moment after each capture and tells why copies are not saved.
import { watch } from 'vue';
import { site } from '../../config.js';
import { exit } from '../../shell/process.js';
import { createMenu } from '../../shell/menu.js';
import { resolveResource } from '../../shell/path.js';
import { TrayIcon } from '../../shell/tray.js';
import { startupStep } from '../../startupStep.js';
import { flashTray, setUpTray } from '../tray.js';

const quietly = (promise) => promise.catch(() => {});

// What the rest of the page talks to when the tray could not be made.
const noTray = { setIcon: async () => {}, setVisible: async () => {}, setTooltip: async () => {} };

// settings: the desktop settings; dock: the window (useDock); openSettings():
// the menu's "Settings...", before the window is shown. Answers {tray, icons}
// (tray.js), flash() and tellProblem(problem).
export async function useTray({ settings, dock, openSettings }) {
  const made = await startupStep('the tray icon', () =>
    setUpTray(
      { resolveResource, createMenu, createTray: TrayIcon.create },
      {
        toggleWindow: () => quietly(dock.toggleWindow()),
        showWindow: () => quietly(dock.showWindow()),
        openSettings: () => {
          openSettings();
          return quietly(dock.showWindow());
        },
        openSite: () => quietly(Promise.resolve(window.open(site))),
        exit: () => quietly(exit(0)),
      },
      settings.tray !== false,
    ),
  );
  const { tray, icons } = made ?? { tray: noTray, icons: {} };
  watch(
    () => settings.tray,
    (on) => quietly(tray.setVisible(on)),
  );

  return {
    tray,
    icons,
    flash: () => flashTray(tray, icons),
    // Why copies are not saved (a ref, null when they are), also while the strip is hidden.
    tellProblem: (problem) => watch(problem, (text) => quietly(tray.setTooltip(text ?? null))),
  };
}
