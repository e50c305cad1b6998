export { Channel, eventsOpen, invoke } from './core.js';
export { emit, listen } from './event.js';
