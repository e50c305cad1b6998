// The system clipboard. Every change the monitor sees is read at once into a
// numbered snapshot; reads that name the number are served from it, so a
// later change can never answer for an earlier one. Without a number: the
// newest snapshot while the monitor runs, else the clipboard as it is now.
import { invoke } from './core.js';
import { listen } from './event.js';

const command = (name, args = {}) => invoke(`plugin:clipboard|${name}`, args);
const from = (snapshot) => (snapshot === undefined || snapshot === null ? {} : { snapshot });

export function startMonitor() {
  return command('start_monitor');
}

export function stopMonitor() {
  return command('stop_monitor');
}

export function isMonitorRunning() {
  return command('is_monitor_running');
}

// handler({snapshot}) runs once per change, with the number of the change's snapshot.
export function onClipboardChange(handler) {
  return listen('olix://clipboard', ({ payload }) => handler(payload ?? {}));
}

export const hasText = (snapshot) => command('has_text', from(snapshot));
export const hasRtf = (snapshot) => command('has_rtf', from(snapshot));
export const hasHtml = (snapshot) => command('has_html', from(snapshot));
export const hasImage = (snapshot) => command('has_image', from(snapshot));
export const hasFiles = (snapshot) => command('has_files', from(snapshot));

// {text, rtf, html, image, files}, each true or false, in one call.
export const availableTypes = (snapshot) => command('available_types', from(snapshot));

export const readText = (snapshot) => command('read_text', from(snapshot));
export const readRtf = (snapshot) => command('read_rtf', from(snapshot));
export const readHtml = (snapshot) => command('read_html', from(snapshot));
// The image as base64 of its PNG bytes; with {offset, length} (multiples of
// 4), that piece of the base64 only.
export const readImageBase64 = (snapshot, piece = {}) => command('read_image_base64', { ...from(snapshot), ...piece });
// Absolute paths.
export const readFiles = (snapshot) => command('read_files', from(snapshot));

// Each write replaces the whole clipboard and answers once it holds the new content.
export const writeText = (text) => command('write_text', { text });
export const writeHtmlAndText = (html, text) => command('write_html_and_text', { html, text });
// The plain text, when given, goes beside the RTF for programs that take no rich text.
export const writeRtf = (rtf, text) => command('write_rtf', text === undefined ? { rtf } : { rtf, text });
export const writeFiles = (files) => command('write_files', { files });
export const writeImageBase64 = (base64) => command('write_image_base64', { base64 });
