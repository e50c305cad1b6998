export { Channel, eventsOpen, invoke } from './core.js';
export { emit, listen } from './event.js';
export * as clipboard from './clipboard.js';
export * as globalShortcut from './globalShortcut.js';
export * as updater from './updater.js';
