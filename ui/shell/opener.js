import { invoke } from './core.js';

// Hands a web, mail or phone link to the system's default handler.
export function openUrl(path) {
  return invoke('plugin:shell|open', { path });
}
