// Start at login.
import { invoke } from './core.js';

export function enable() {
  return invoke('plugin:autostart|enable');
}

export function disable() {
  return invoke('plugin:autostart|disable');
}

export function isEnabled() {
  return invoke('plugin:autostart|is_enabled');
}
