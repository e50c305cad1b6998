import { invoke } from './core.js';

// Level 3 is info in the shell's log.
export function info(message) {
  return invoke('plugin:log|log', { level: 3, message });
}

// Level 2 is warn.
export function warn(message) {
  return invoke('plugin:log|log', { level: 2, message });
}

// Level 1 is error.
export function error(message) {
  return invoke('plugin:log|log', { level: 1, message });
}
