// The tray icon. Its clicks arrive as {type: "Click", button, buttonState}.
import { Channel, invoke } from './core.js';

export class TrayIcon {
  constructor(id) {
    this.id = id;
  }

  // options: {icon: path or null, menu: menu id or null, showMenuOnLeftClick, action(event)}
  static async create(id, { icon = null, menu = null, showMenuOnLeftClick = false, action = () => {} } = {}) {
    const handler = new Channel(action);
    await invoke('plugin:tray|new', { id, icon, menu, showMenuOnLeftClick, handler });
    return new TrayIcon(id);
  }

  setVisible(visible) {
    return invoke('plugin:tray|set_visible', { id: this.id, visible });
  }

  setIcon(icon) {
    return invoke('plugin:tray|set_icon', { id: this.id, icon });
  }

  // A text, or null for none.
  setTooltip(tooltip) {
    return invoke('plugin:tray|set_tooltip', { id: this.id, tooltip });
  }
}
