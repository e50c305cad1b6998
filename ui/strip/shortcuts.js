// Keeps a global shortcut registered from a setting. The new accelerator is
// registered before the old one is let go, so the old one stays in force when
// the new one cannot be had.
import { watch } from 'vue';

// settings: the reactive settings; key: the setting that holds the
// accelerator; handler(event) gets each press and release; shell:
// {register(accelerator, handler) → channel, unregister(accelerator)}.
// Answers the function that stops watching (what is registered stays).
export function bindShortcut(settings, key, handler, shell) {
  // What is in force now: a failed registration leaves it, so the next change
  // must still let go of this one and not of the text that failed.
  let current = null;
  // One change at a time, so that quick changes cannot interleave their
  // register and unregister calls.
  let queue = Promise.resolve();

  const apply = async (accelerator) => {
    if (!accelerator || accelerator === current?.accelerator) {
      return;
    }
    let channel;
    try {
      channel = await shell.register(accelerator, handler);
    } catch {
      // Reported nowhere: the setting keeps the new text, and the next start tries it again.
      return;
    }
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
      queue = queue.then(() => apply(accelerator));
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
