// The page's own window. Sizes and positions are physical pixels.
import { invoke } from './core.js';
import { listen } from './event.js';

export function availableMonitors() {
  return invoke('plugin:window|available_monitors');
}

export function setSize(width, height) {
  return invoke('plugin:window|set_size', { width, height });
}

export function setPosition(x, y) {
  return invoke('plugin:window|set_position', { x, y });
}

export function show() {
  return invoke('plugin:window|show');
}

export function hide() {
  return invoke('plugin:window|hide');
}

export function isVisible() {
  return invoke('plugin:window|is_visible');
}

// Sent when the window loses the input focus.
export function onFocusLost(handler) {
  return listen('olix://blur', handler);
}

export function onFocus(handler) {
  return listen('olix://focus', handler);
}

// Sent when another program's key grab took the keyboard for a moment: a key
// released meanwhile was released there.
export function onKeyboardGrab(handler) {
  return listen('olix://keyboard-grab', handler);
}

// Sent when the desktop's work area or a monitor may have changed.
export function onWorkAreaChanged(handler) {
  return listen('olix://work-area', handler);
}

// Sent when Olix was started again while it runs.
export function onShowAsked(handler) {
  return listen('olix://show', handler);
}
