import { describe, expect, it } from 'vitest';
import { createDock, docking } from '../../../ui/strip/docking.js';

// A window that records its moves; a move to `failAt` is refused.
function fakeWindow({ visible = false, failAt } = {}) {
  const log = { moves: [], calls: [] };
  const window = {
    async move(y) {
      log.moves.push(y);
      if (y === failAt) {
        throw 'the window cannot move';
      }
    },
    async show() {
      log.calls.push('show');
      visible = true;
    },
    async hide() {
      log.calls.push('hide');
      visible = false;
    },
    async isVisible() {
      return visible;
    },
  };
  return { window, log };
}

const screens = [
  {
    name: '1920×1080 at scale 1, taskbar 48',
    monitor: { width: 1920, height: 1080, scaleFactor: 1 },
    taskbar: 48,
    geometry: { width: 1920, height: 300, hiddenY: 1032, shownY: 732 },
    up: [912, 792, 732],
    down: [852, 972, 1032],
  },
  {
    name: 'height 1080 at scale 1.5, taskbar 72',
    monitor: { width: 2880, height: 1080, scaleFactor: 1.5 },
    taskbar: 72,
    geometry: { width: 2880, height: 450, hiddenY: 1008, shownY: 558 },
    up: [888, 768, 648, 558],
    down: [678, 798, 918, 1008],
  },
  {
    name: 'no taskbar height known',
    monitor: { width: 1280, height: 800, scaleFactor: 1 },
    taskbar: 0,
    geometry: { width: 1280, height: 300, hiddenY: 800, shownY: 500 },
    up: [680, 560, 500],
    down: [620, 740, 800],
  },
];

describe('docking', () => {
  it.each(screens)('$name', async ({ monitor, taskbar, geometry, up, down }) => {
    expect(docking(monitor, taskbar)).toEqual(geometry);
    const { window, log } = fakeWindow();
    const dock = createDock(geometry, window);
    await dock.showWindow();
    expect(log.moves).toEqual(up);
    await dock.hideWindow();
    expect(log.moves).toEqual([...up, ...down]);
    expect(log.calls).toEqual(['show', 'hide']);
    expect(dock.sliding).toBe(false);
  });
});

describe('sliding', () => {
  const geometry = docking({ width: 1920, height: 1080, scaleFactor: 1 }, 48);

  it('jumps in one move with the animation off, and slides on from there once it is back on', async () => {
    let animation = false;
    const { window, log } = fakeWindow();
    const dock = createDock(geometry, window, () => animation);
    await dock.showWindow();
    await dock.hideWindow();
    await dock.showWindow();
    expect(log.moves).toEqual([732, 1032, 732]);
    animation = true;
    await dock.hideWindow();
    expect(log.moves).toEqual([732, 1032, 732, 852, 972, 1032]);
  });

  it('does not move a window that is already up', async () => {
    const { window, log } = fakeWindow();
    const dock = createDock(geometry, window);
    await dock.showWindow();
    await dock.showWindow();
    expect(log.moves).toEqual([912, 792, 732]);
    expect(log.calls).toEqual(['show', 'show']);
  });

  it('jumps when asked to move during a slide, and the running slide ends there', async () => {
    const { window, log } = fakeWindow({ visible: true });
    const dock = createDock(geometry, window);
    dock.trackedY = geometry.shownY;
    // The view reset's blur, then the paste's hide, in the same turn.
    const first = dock.hideWindow();
    const second = dock.hideWindow();
    await Promise.all([first, second]);
    expect(log.moves).toEqual([852, 1032]);
    expect(log.calls).toEqual(['hide', 'hide']);
  });

  it('a show during a hide slide puts the window up at once, and it stays up', async () => {
    const { window, log } = fakeWindow({ visible: true });
    const dock = createDock(geometry, window);
    dock.trackedY = geometry.shownY;
    await Promise.all([dock.hideWindow(), dock.showWindow()]);
    expect(log.moves).toEqual([852, 732]);
    expect(log.calls).toEqual(['show']);
    expect(dock.trackedY).toBe(732);
  });

  // Each puts a hide into the show at one point and says the moves made until the hide.
  it.each([
    {
      when: 'before its slide begins',
      cut: (window, dock, { show }) => {
        window.show = async () => {
          await show();
          await dock.hideWindow();
        };
      },
      moves: [],
    },
    {
      when: 'during its slide',
      cut: (window, dock, { move }) => {
        let cut = false;
        window.move = async (y) => {
          await move(y);
          if (y === 912 && !cut) {
            cut = true;
            await dock.hideWindow();
          }
        };
      },
      moves: [912, 1032],
    },
  ])('a hide $when leaves the window hidden, and the next show slides up from there', async ({ cut, moves }) => {
    const { window, log } = fakeWindow();
    const dock = createDock(geometry, window);
    const own = { show: window.show, move: window.move };
    cut(window, dock, own);
    await dock.showWindow();
    expect(log.moves).toEqual(moves);
    expect(log.calls).toEqual(['show', 'hide']);
    expect(dock.trackedY).toBe(1032);
    Object.assign(window, own);
    log.moves.length = 0;
    await dock.showWindow();
    expect(log.moves).toEqual([912, 792, 732]);
  });

  it('a failing move ends the slide without leaving it stuck', async () => {
    const { window, log } = fakeWindow({ failAt: 792 });
    const dock = createDock(geometry, window);
    await expect(dock.showWindow()).rejects.toBe('the window cannot move');
    expect(dock.sliding).toBe(false);
    // The next one slides again instead of jumping.
    log.moves.length = 0;
    await dock.hideWindow();
    expect(log.moves).toEqual([912, 1032]);
  });

  it.each([
    [true, ['hide']],
    [false, ['show']],
  ])('toggling a window whose visibility is %s', async (visible, calls) => {
    const { window, log } = fakeWindow({ visible });
    const dock = createDock(geometry, window);
    await dock.toggleWindow();
    expect(log.calls).toEqual(calls);
  });

  it('a toggle while the window is coming up puts it away, though the shell does not count it shown yet', async () => {
    const { window, log } = fakeWindow();
    const show = window.show;
    let answer;
    window.show = () => new Promise((done) => (answer = done)).then(show);
    const dock = createDock(geometry, window);
    const shown = dock.showWindow();
    await dock.toggleWindow();
    answer();
    await shown;
    expect(log.calls).toEqual(['hide', 'show']);
    expect(log.moves).toEqual([]);
    expect(dock.trackedY).toBe(1032);
  });
});

// A panel that comes up after Olix raises the work area's lower edge from
// 1080 to 1032.
describe('docking again', () => {
  const before = docking({ width: 1920, height: 1080, scaleFactor: 1 }, 0);
  const after = docking({ width: 1920, height: 1080, scaleFactor: 1 }, 48);

  it('moves a hidden window to the new hidden place, and the next show slides to the new end', async () => {
    const { window, log } = fakeWindow();
    const dock = createDock(before, window);
    await dock.redock(after);
    expect(log.moves).toEqual([1032]);
    await dock.showWindow();
    await dock.hideWindow();
    expect(log.moves).toEqual([1032, 912, 792, 732, 852, 972, 1032]);
  });

  it('moves a shown window up above the panel, and the hide slides down to the new hidden place', async () => {
    const { window, log } = fakeWindow();
    const dock = createDock(before, window);
    await dock.showWindow();
    log.moves.length = 0;
    await dock.redock(after);
    expect(log.moves).toEqual([732]);
    await dock.hideWindow();
    expect(log.moves).toEqual([732, 852, 972, 1032]);
    expect(log.calls).toEqual(['show', 'hide']);
  });

  it('ends a slide under way at the new end of that slide', async () => {
    const { window, log } = fakeWindow();
    const dock = createDock(before, window);
    const move = window.move;
    let moved = false;
    window.move = async (y) => {
      await move(y);
      if (!moved) {
        moved = true;
        await dock.redock(after);
      }
    };
    await dock.showWindow();
    expect(log.moves).toEqual([960, 732]);
    expect(dock.trackedY).toBe(732);
  });
});
