// Facts about the system. The shell sets window.__olixOs before the page
// runs, so all but the host name are there at once.
import { invoke } from './core.js';

function facts() {
  return globalThis.window?.__olixOs ?? {};
}

export function hostname() {
  return invoke('plugin:os|hostname');
}

// "linux", "windows", "macos", "android", "ios", …
export function type() {
  return facts().type ?? '';
}

export function arch() {
  return facts().arch ?? '';
}

export function version() {
  return facts().version ?? '';
}

// The command line asked for the live speech-translation screen (--live-screen).
export function liveScreen() {
  return facts().liveScreen === true;
}
