// Desktop services that start once the screen is mounted: the window and
// voice shortcuts, start at login, update checks and dictation.
import { reconcileLoginStart } from './loginStart.js';
import { bindShortcut, windowShortcutHandler } from './shortcuts.js';
import { startupStep } from './startupStep.js';
import { createUpdateChecker, startUpdateChecks } from './updates.js';
import { createVoice } from './voice.js';
import * as autostart from './shell/autostart.js';
import * as clipboard from './shell/clipboard.js';
import { invoke } from './shell/core.js';
import * as globalShortcut from './shell/globalShortcut.js';
import { info } from './shell/log.js';
import { relaunch } from './shell/process.js';
import * as updater from './shell/updater.js';

// Between the window shortcut and the rest, so the screen settles first.
export const SETTLE_MS = 500;

export const desktopShell = {
  globalShortcut: { register: globalShortcut.register, unregister: globalShortcut.unregister },
  autostart: { isEnabled: autostart.isEnabled, enable: autostart.enable, disable: autostart.disable },
  updater: { check: updater.check, relaunch },
  voice: {
    startRecording: (model) => invoke('start_recording', { model }),
    stopRecording: () => invoke('stop_recording', {}),
    paste: () => invoke('olixa', {}),
    log: info,
    clipboard: {
      hasText: () => clipboard.hasText(),
      hasRtf: () => clipboard.hasRtf(),
      hasHtml: () => clipboard.hasHtml(),
      hasImage: () => clipboard.hasImage(),
      hasFiles: () => clipboard.hasFiles(),
      readText: () => clipboard.readText(),
      writeText: (text) => clipboard.writeText(text),
      // The shell replaces the pasted text only once the target has read it.
      writeTextAfterRead: (text) => invoke('plugin:clipboard|write_text', { text, afterRead: true }),
    },
  },
};

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// context: {settings, dock, tray, icons, session}. Resolves once the voice
// shortcut is bound; a refused question whether the program starts at login
// is reported (shell.report, else the log) and the rest still starts.
// Answers {voice, checkForUpdate}.
export async function startDesktopServices({ settings, dock, tray, icons, session }, shell = desktopShell) {
  const toggleWindow = () => dock.toggleWindow().catch(() => {});
  bindShortcut(settings, 'shortcut', windowShortcutHandler(toggleWindow), shell.globalShortcut);

  await sleep(SETTLE_MS);
  await startupStep(
    'start at login',
    () => reconcileLoginStart(settings.autoStart, shell.autostart),
    shell.report,
  );

  const checkForUpdate = createUpdateChecker(shell.updater);
  startUpdateChecks(checkForUpdate);

  const voice = createVoice({ session, settings, tray, icons, shell: shell.voice });
  bindShortcut(settings, 'voice', voice.handleShortcut, shell.globalShortcut);
  return { voice, checkForUpdate };
}
