// A native menu. Each item is {id, text, action}; activating one runs its action.
import { Channel, invoke } from './core.js';

// Resolves with the menu's id, to attach it to a tray icon.
export function createMenu(items) {
  const handler = new Channel(({ id } = {}) => items.find((item) => item.id === id)?.action());
  return invoke('plugin:menu|new', {
    items: items.map(({ id, text }) => ({ id, text })),
    handler,
  });
}
