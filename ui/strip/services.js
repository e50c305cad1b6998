// Desktop services that start once the screen is mounted: the window and
// voice shortcuts, start at login and update checks.
import { reconcileLoginStart } from './loginStart.js';
import { bindShortcut, windowShortcutHandler } from './shortcuts.js';
import { startupStep } from '../startupStep.js';
import { createUpdateChecker, startUpdateChecks } from './updates.js';
import * as autostart from '../shell/autostart.js';
import * as globalShortcut from '../shell/globalShortcut.js';
import { relaunch } from '../shell/process.js';
import * as updater from '../shell/updater.js';

// Between the window shortcut and the rest, so the screen settles first.
export const SETTLE_MS = 500;

export const desktopShell = {
  globalShortcut: { register: globalShortcut.register, unregister: globalShortcut.unregister },
  autostart: { isEnabled: autostart.isEnabled, enable: autostart.enable, disable: autostart.disable },
  updater: { check: updater.check, relaunch },
};

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// context: {settings, dock, voice (useVoice), notices (useShortcutNotices),
// which hears whether each shortcut could be had}. Resolves once the voice
// shortcut is bound; a refused question whether the program starts at login
// is reported (shell.report, else the log) and the rest still starts.
// Answers {checkForUpdate}.
export async function startDesktopServices({ settings, dock, voice, notices }, shell = desktopShell) {
  const toggleWindow = () => dock.toggleWindow().catch(() => {});
  const tellFor = (key) => notices?.tellFor(key);
  bindShortcut(settings, 'shortcut', windowShortcutHandler(toggleWindow), shell.globalShortcut, tellFor('shortcut'));

  await sleep(SETTLE_MS);
  await startupStep(
    'start at login',
    () => reconcileLoginStart(settings.autoStart, shell.autostart),
    shell.report,
  );

  const checkForUpdate = createUpdateChecker(shell.updater);
  startUpdateChecks(checkForUpdate);

  bindShortcut(settings, 'voice', voice.handleShortcut, shell.globalShortcut, tellFor('voice'));
  return { checkForUpdate };
}
