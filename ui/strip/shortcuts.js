// Keeps a global shortcut registered from a setting. The new accelerator is
// registered before the old one is let go, so the old one stays in force when
// the new one cannot be had. One that another program holds is tried again
// every few seconds, and taken as soon as that program lets it go.
import { watch } from 'vue';
import { SHORTCUT_TAKEN } from '../answerTexts.js';

// X says nothing when another program lets go of its keys: only asking again tells.
export const RETRY_MS = 3000;

// settings: the reactive settings; key: the setting that holds the
// accelerator; handler(event) gets each press and release; shell:
// {register(accelerator, handler) → channel, unregister(accelerator)};
// tell(accelerator, reason) hears after each try whether the setting's
// accelerator is in force (reason null) or why not (the shell's refusal).
// Answers the function that stops watching (what is registered stays).
export function bindShortcut(settings, key, handler, shell, tell = () => {}) {
  // What is in force now: a failed registration leaves it, so the next change
  // must still let go of this one and not of the text that failed.
  let current = null;
  // One change at a time, so that quick changes cannot interleave their
  // register and unregister calls.
  let queue = Promise.resolve();
  let retry = null;
  const enqueue = (step) => {
    queue = queue.then(step);
  };

  const apply = async (accelerator) => {
    if (!accelerator) {
      return;
    }
    if (accelerator === current?.accelerator) {
      tell(accelerator, null);
      return;
    }
    let channel;
    try {
      channel = await shell.register(accelerator, handler);
    } catch (error) {
      const reason = String(error?.message ?? error);
      tell(accelerator, reason);
      // The setting keeps the new text either way; only keys held elsewhere can come free.
      if (reason.includes(SHORTCUT_TAKEN)) {
        retry = setTimeout(() => enqueue(() => (settings[key] === accelerator ? apply(accelerator) : undefined)), RETRY_MS);
      }
      return;
    }
    tell(accelerator, null);
    const previous = current;
    current = { accelerator, channel };
    if (previous) {
      try {
        await shell.unregister(previous.accelerator);
      } catch {
        // Still ours then; its events must not reach the handler any more.
      }
      previous.channel?.close?.();
    }
  };

  return watch(
    () => settings[key],
    (accelerator) => {
      clearTimeout(retry);
      enqueue(() => apply(accelerator));
    },
    { immediate: true },
  );
}

// The window shortcut: each press shows or hides the window; releases do nothing.
export function windowShortcutHandler(toggleWindow) {
  return (event) => {
    if (event?.state === 'Pressed') {
      return toggleWindow();
    }
  };
}
