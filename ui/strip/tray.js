// The tray icon and its menu.

export const TRAY_ID = 'olix';
export const IDLE_ICON = '../public/logo-black.png';
export const ACTIVE_ICON = '../public/logo-white.png';
const FLASH_MS = 100;

// actions: {showWindow, openSettings, about, exit}
export function menuItems({ showWindow, openSettings, about, exit }) {
  return [
    { id: 'open', text: 'Open Olix', action: showWindow },
    { id: 'settings', text: 'Settings...', action: openSettings },
    { id: 'about', text: 'About Olix', action: about },
    { id: 'exit', text: 'Quit Olix', action: exit },
  ];
}

// Only the press of the left button toggles; the right one opens the menu.
export function trayClickHandler(toggleWindow) {
  return (event) => {
    if (event?.type === 'Click' && event.button === 'Left' && event.buttonState === 'Down') {
      return toggleWindow();
    }
  };
}

// shell: {resolveResource, createMenu, createTray(id, options)}; actions as
// for menuItems plus toggleWindow. visible: whether the stored settings keep
// the icon on. Answers {tray, icons}.
export async function setUpTray(shell, actions, visible) {
  const icons = {
    idle: await shell.resolveResource(IDLE_ICON),
    active: await shell.resolveResource(ACTIVE_ICON),
  };
  const menu = await shell.createMenu(menuItems(actions));
  const tray = await shell.createTray(TRAY_ID, {
    icon: visible ? icons.idle : null,
    menu,
    showMenuOnLeftClick: false,
    action: trayClickHandler(actions.toggleWindow),
  });
  ignoreFailure(tray.setVisible(visible));
  ignoreFailure(tray.setIcon(icons.idle));
  return { tray, icons };
}

// The icon lights up for a moment after every capture.
export async function flashTray(tray, icons, wait = (ms) => new Promise((done) => setTimeout(done, ms))) {
  await tray.setIcon(icons.active);
  await wait(FLASH_MS);
  await tray.setIcon(icons.idle);
}

// The tooltip tells every reason at once (copies not saved, a shortcut that
// cannot be had, a dictation that cannot work), one a line in the order they
// were first told. Answers tell(source, text): text null takes that source's
// reason away. setTooltip(text or null) is called only when the whole changes.
export function tooltipTeller(setTooltip) {
  const told = new Map();
  let shown = null;
  return (source, text) => {
    if (text) {
      told.set(source, text);
    } else {
      told.delete(source);
    }
    const whole = told.size > 0 ? [...told.values()].join('\n') : null;
    if (whole !== shown) {
      shown = whole;
      ignoreFailure(setTooltip(whole));
    }
  };
}

function ignoreFailure(promise) {
  promise?.catch?.(() => {});
}
