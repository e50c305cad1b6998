// Which of the two shortcuts cannot be had, and why: told once in the log
// when it is found so, and kept in the tray's tooltip and beside the shortcut
// in the settings until it is in force.
import { reactive, readonly } from 'vue';
import { acceleratorName } from '../accelerator.js';
import { SHORTCUT_TAKEN } from '../../answerTexts.js';
import { info, warn } from '../../shell/log.js';

// Under this key in the desktop app, for the settings to inject.
export const shortcutNoticesKey = Symbol('shortcutNotices');

const purposes = { shortcut: 'the strip', voice: 'dictation' };

const quietly = (promise) => Promise.resolve(promise).catch(() => {});

// What the settings show beside the shortcut.
export function shortHint(reason) {
  return reason.includes(SHORTCUT_TAKEN)
    ? 'Taken by another program: Olix takes it once it is free'
    : `Cannot be used: ${reason}`;
}

// The log line and the tooltip's line.
export function fullNotice(key, accelerator, reason) {
  const what = `The shortcut ${acceleratorName(accelerator)} (${purposes[key] ?? key})`;
  return reason.includes(SHORTCUT_TAKEN)
    ? `${what} is taken by another program: Olix takes it as soon as it is free`
    : `${what} cannot be used: ${reason}`;
}

// tellTray(source, text or null): the tray's tooltip (useTray's tell); log:
// {warn, info}. Answers {hints, tellFor(key)}: hints[key] is the settings'
// text, null while the shortcut works; tellFor(key) is bindShortcut's tell.
export function useShortcutNotices({ tellTray = () => {}, log = { warn, info } } = {}) {
  const hints = reactive({ shortcut: null, voice: null });
  // What each key was last told, so that a try that fails again says nothing more.
  const last = {};

  const tellFor = (key) => (accelerator, reason) => {
    const before = last[key];
    if (before?.accelerator === accelerator && before?.reason === reason) {
      return;
    }
    last[key] = { accelerator, reason };
    if (reason === null) {
      hints[key] = null;
      tellTray(`shortcut:${key}`, null);
      if (before?.reason && before.accelerator === accelerator) {
        quietly(log.info(`The shortcut ${acceleratorName(accelerator)} works now`));
      }
      return;
    }
    const notice = fullNotice(key, accelerator, reason);
    hints[key] = shortHint(reason);
    tellTray(`shortcut:${key}`, notice);
    quietly(log.warn(notice));
  };

  return { hints: readonly(hints), tellFor };
}
