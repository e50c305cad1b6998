// System-wide keyboard shortcuts. Each press and each release of a registered
// accelerator arrives as {shortcut, id, state: "Pressed" | "Released"}.
import { Channel, invoke } from './core.js';

const list = (shortcuts) => (Array.isArray(shortcuts) ? shortcuts : [shortcuts]);

// Resolves with the Channel that delivers the events; close it once the
// accelerators are unregistered. All or nothing: when one of them fails, none
// stays registered and the promise rejects with the shell's reason.
export async function register(shortcuts, handler) {
  const channel = new Channel(handler);
  try {
    await invoke('plugin:global-shortcut|register', { shortcuts: list(shortcuts), handler: channel });
  } catch (error) {
    channel.close();
    throw error;
  }
  return channel;
}

// Accelerators that are not registered are ignored.
export function unregister(shortcuts) {
  return invoke('plugin:global-shortcut|unregister', { shortcuts: list(shortcuts) });
}
