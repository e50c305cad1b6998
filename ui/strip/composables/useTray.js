// The tray icon and its menu, there or not as the setting says. It lights up
// for a moment after each capture, and its tooltip tells what does not work:
// copies not saved, a shortcut, dictation.
import { watch } from 'vue';
import { showAbout } from '../about.js';
import { site } from '../../config.js';
import * as shellLog from '../../shell/log.js';
import { exit } from '../../shell/process.js';
import { createMenu } from '../../shell/menu.js';
import { resolveResource } from '../../shell/path.js';
import { TrayIcon } from '../../shell/tray.js';
import { startupStep } from '../../startupStep.js';
import { flashTray, setUpTray, tooltipTeller } from '../tray.js';

const quietly = (promise) => promise.catch(() => {});

// What the rest of the page talks to when the tray could not be made.
const noTray = { setIcon: async () => {}, setVisible: async () => {}, setTooltip: async () => {} };

// settings: the desktop settings; dock: the window (useDock); openSettings():
// the menu's "Settings...", before the window is shown. Answers {tray, icons}
// (tray.js), flash(), tell(source, text or null) for the tooltip and
// tellProblem(problem).
export async function useTray({ settings, dock, openSettings }) {
  const showSettings = () => {
    openSettings();
    return quietly(dock.showWindow());
  };
  const made = await startupStep('the tray icon', () =>
    setUpTray(
      { resolveResource, createMenu, createTray: TrayIcon.create },
      {
        toggleWindow: () => quietly(dock.toggleWindow()),
        showWindow: () => quietly(dock.showWindow()),
        openSettings: showSettings,
        about: () =>
          showAbout({
            site,
            version: window.version,
            online: () => navigator.onLine !== false,
            openSite: (url) => window.open(url),
            showVersion: showSettings,
            info: shellLog.info,
            warn: shellLog.warn,
          }),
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

  const tell = tooltipTeller((text) => tray.setTooltip(text));

  return {
    tray,
    icons,
    flash: () => flashTray(tray, icons),
    tell,
    // Why copies are not saved (a ref, null when they are), also while the
    // strip is hidden; what the history told before the tray was made too.
    tellProblem: (problem) => watch(problem, (text) => tell('history', text ?? null), { immediate: true }),
  };
}
