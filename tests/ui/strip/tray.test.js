import { describe, expect, it } from 'vitest';
import { feedbackLink } from '../../../ui/feedback.js';
import { flashTray, menuItems, setUpTray, tooltipTeller, trayClickHandler } from '../../../ui/strip/tray.js';

// A shell whose menu and tray record what the page asked for.
function fakeShell() {
  const calls = [];
  const shell = {
    calls,
    menu: undefined,
    tray: undefined,
    resolveResource: async (path) => `/opt/olix/${path.replace('../', '')}`,
    createMenu: async (items) => {
      shell.menu = items;
      calls.push(['menu', items.map(({ id, text }) => [id, text])]);
      return 7;
    },
    createTray: async (id, options) => {
      shell.tray = options;
      calls.push(['tray', id, options.icon, options.menu, options.showMenuOnLeftClick]);
      return {
        setVisible: async (visible) => calls.push(['visible', visible]),
        setIcon: async (icon) => calls.push(['icon', icon]),
      };
    },
  };
  return shell;
}

function recordingActions() {
  const ran = [];
  const actions = Object.fromEntries(
    ['showWindow', 'openSettings', 'about', 'exit', 'toggleWindow'].map((name) => [name, () => ran.push(name)]),
  );
  return { ran, actions };
}

describe('tray menu', () => {
  it('has four items in order, each running its action', () => {
    const { ran, actions } = recordingActions();
    const items = menuItems(actions);
    expect(items.map(({ id, text }) => [id, text])).toEqual([
      ['open', 'Open Olix'],
      ['settings', 'Settings...'],
      ['about', 'About Olix'],
      ['exit', 'Quit Olix'],
    ]);
    items.forEach((item) => item.action());
    expect(ran).toEqual(['showWindow', 'openSettings', 'about', 'exit']);
  });

  it.each([
    [true, '/opt/olix/public/logo-black.png'],
    [false, null],
  ])('with the icon kept on = %s, the tray is built, shown as stored and idle', async (visible, icon) => {
    const shell = fakeShell();
    const { actions } = recordingActions();
    const { icons } = await setUpTray(shell, actions, visible);
    expect(icons).toEqual({ idle: '/opt/olix/public/logo-black.png', active: '/opt/olix/public/logo-white.png' });
    await Promise.resolve();
    expect(shell.calls.slice(1)).toEqual([
      ['tray', 'olix', icon, 7, false],
      ['visible', visible],
      ['icon', '/opt/olix/public/logo-black.png'],
    ]);
  });

  it('toggles the window only on a press of the left button', () => {
    const { ran, actions } = recordingActions();
    const click = trayClickHandler(actions.toggleWindow);
    for (const [button, buttonState] of [
      ['Left', 'Up'],
      ['Right', 'Down'],
      ['Middle', 'Down'],
      ['Left', 'Down'],
    ]) {
      click({ type: 'Click', button, buttonState });
    }
    click({ type: 'DoubleClick', button: 'Left', buttonState: 'Down' });
    click({ type: 'Move' });
    expect(ran).toEqual(['toggleWindow']);
  });

  it('flashes the active icon and ends on the idle one', async () => {
    const icons = [];
    const waits = [];
    await flashTray({ setIcon: async (icon) => icons.push(icon) }, { idle: 'I', active: 'A' }, async (ms) => {
      waits.push([ms, [...icons]]);
    });
    expect(icons).toEqual(['A', 'I']);
    expect(waits).toEqual([[100, ['A']]]);
  });
});

describe('feedback link', () => {
  it('survives a mail handler: every part is percent-encoded', () => {
    const link = feedbackLink('feedback@olix.app', '0.3.2', 'box & co|linux|x86_64|6.1');
    const url = new URL(link);
    expect(url.protocol).toBe('mailto:');
    expect(url.pathname).toBe('feedback@olix.app');
    expect([...url.searchParams.keys()]).toEqual(['subject', 'body']);
    expect(url.searchParams.get('subject')).toBe('❤️ Olix 💬');
    expect(url.searchParams.get('body')).toBe(
      '\n\n\n\n\n\n\n\nThanks !\n> Version: 0.3.2\n> Identifier: box & co|linux|x86_64|6.1\n',
    );
    expect(link).not.toMatch(/[\s❤💬]/u);
  });
});

describe('the tooltip', () => {
  it('tells every reason at once, one a line, and each goes when it is taken back', () => {
    const set = [];
    const tell = tooltipTeller(async (text) => set.push(text));
    tell('history', 'Copies are not saved: olix.db is read-only');
    tell('shortcut:shortcut', 'The shortcut Ctrl+Shift+V (the strip) is taken by another program');
    tell('shortcut:shortcut', 'The shortcut Ctrl+Shift+V (the strip) is taken by another program');
    tell('dictation', 'Dictation needs the speech model: none');
    tell('shortcut:shortcut', null);
    tell('history', null);
    tell('dictation', null);
    expect(set).toEqual([
      'Copies are not saved: olix.db is read-only',
      'Copies are not saved: olix.db is read-only\nThe shortcut Ctrl+Shift+V (the strip) is taken by another program',
      'Copies are not saved: olix.db is read-only\nThe shortcut Ctrl+Shift+V (the strip) is taken by another program\nDictation needs the speech model: none',
      'Copies are not saved: olix.db is read-only\nDictation needs the speech model: none',
      'Dictation needs the speech model: none',
      null,
    ]);
  });
});
