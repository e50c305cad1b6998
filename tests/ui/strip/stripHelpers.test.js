import { describe, expect, it, vi } from 'vitest';
import { formatAge } from '../../../ui/strip/age.js';
import { colorStyle } from '../../../ui/strip/colorStyle.js';
import { FILE_ICON, FILES_ICON, FOLDER_ICON, fileInfo, linkInfo } from '../../../ui/strip/entryInfo.js';
import { headerColour } from '../../../ui/strip/icons.js';
import { characterCount, pngSize, sizeLabel } from '../../../ui/strip/sizeLabel.js';
import { attachStrip, pageSize, scrollOffset, sidewaysWheel, spacerWidths } from '../../../ui/strip/strip.js';

const MINUTE = 60_000;
const DAY = 86_400_000;

describe('formatAge', () => {
  const now = Date.UTC(2026, 5, 1, 12);
  it.each([
    [0, 'now'],
    [59_999, 'now'],
    [60_000, '1m'],
    [3_599_999, '59m'],
    [3_600_000, '1h'],
    [DAY - 1, '23h'],
    [DAY, '1d'],
    [7 * DAY - 1, '6d'],
    [7 * DAY, '1w'],
    [29 * DAY, '4w'],
    [30 * DAY, '1mo'],
    [364 * DAY, '12mo'],
    [365 * DAY, '1y'],
    [800 * DAY, '2y'],
    [-5 * MINUTE, 'now'],
  ])('%i ms ago reads %s', (age, text) => {
    expect(formatAge(new Date(now - age), now)).toBe(text);
  });

  it('reads an invalid time as now, and takes the clock itself when not given one', () => {
    expect(formatAge(new Date('not a time'), now)).toBe('now');
    expect(formatAge(undefined, now)).toBe('now');
    expect(formatAge(new Date(Date.now() - 2 * 3_600_000))).toBe('2h');
  });
});

describe('sizeLabel', () => {
  it.each([
    [0, '0B'],
    [1, '1B'],
    [999, '999B'],
    [1000, '1kB'],
    [1024, '1kB'],
    [1499, '1kB'],
    [1500, '2kB'],
    [999_499, '999kB'],
    [999_500, '1000kB'],
    [1_000_000, '1MB'],
    [1_499_999, '1MB'],
    [1_500_000, '2MB'],
    [2_500_000_000, '3GB'],
  ])('%i characters read %s', (n, label) => {
    expect(characterCount(n)).toBe(label);
  });

  it('counts UTF-16 code units of the text for text, rich text and HTML', () => {
    expect(sizeLabel({ type: 'T', text: 'x'.repeat(1500) })).toBe('2kB');
    // One emoji is two code units.
    expect(sizeLabel({ type: 'H', text: '😀', addition: '<b>😀</b>' })).toBe('2B');
    expect(sizeLabel({ type: 'R', text: '', addition: '{\\rtf1 x}' })).toBe('0B');
  });

  it('gives files, links and colours no size', () => {
    for (const type of ['F', 'L', 'C']) {
      expect(sizeLabel({ type, text: 'something long enough', addition: '' })).toBe('');
    }
  });

  it('gives an image its pixel size from the PNG it shows', () => {
    const header = (width, height) => {
      const bytes = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52];
      for (const value of [width, height]) {
        bytes.push((value >>> 24) & 255, (value >>> 16) & 255, (value >>> 8) & 255, value & 255);
      }
      return Buffer.from([...bytes, 8, 6, 0, 0, 0]).toString('base64');
    };
    expect(sizeLabel({ type: 'I', text: '', addition: header(1920, 1080) })).toBe('1920×1080');
    expect(pngSize(header(70000, 3))).toEqual({ width: 70000, height: 3 });
    expect(sizeLabel({ type: 'I', text: '', addition: Buffer.from('GIF89a not a png at all').toString('base64') })).toBe('');
    expect(sizeLabel({ type: 'I', text: '', addition: '%%%' })).toBe('');
  });
});

describe('fileInfo', () => {
  it.each([
    ['C:\\Users\\ann\\report.pdf', 'report.pdf', 'C:\\Users\\ann', FILE_ICON],
    ['C:\\Users\\ann\\Photos', 'Photos', 'C:\\Users\\ann', FOLDER_ICON],
    ['C:\\Users\\ann\\IMG.JPG', 'IMG.JPG', 'C:\\Users\\ann', FOLDER_ICON],
    ['C:\\Music\\song.mp3', 'song.mp3', 'C:\\Music', FOLDER_ICON],
    ['C:\\Users\\ann\\', '', 'C:\\Users\\ann', FOLDER_ICON],
    ['notes.txt', 'notes.txt', '', FILE_ICON],
  ])('on Windows, %s', (text, name, path, icon) => {
    expect(fileInfo({ text }, 'W')).toEqual({ name, path, icon });
  });

  it('splits at the slash elsewhere, and counts several paths', () => {
    expect(fileInfo({ text: '/home/ann/notes.txt' }, 'L')).toEqual({ name: 'notes.txt', path: '/home/ann', icon: FILE_ICON });
    expect(fileInfo({ text: 'C:\\a\\b.txt' }, 'L').path).toBe('');
    expect(fileInfo({ text: '/a/one.txt\n/b/two' }, 'L')).toEqual({ name: '2 files', icon: FILES_ICON });
  });
});

describe('linkInfo', () => {
  const link = (metadata, text = 'https://example.com:8443/page?q=1') => ({
    type: 'L',
    text,
    addition: typeof metadata === 'string' ? metadata : JSON.stringify(metadata),
  });

  it('resolves an image path against the origin of the URL', () => {
    expect(linkInfo(link({ title: 'Page', image: '/og.png' }))).toEqual({
      title: 'Page',
      image: 'https://example.com:8443/og.png',
    });
    expect(linkInfo(link({ title: 'Page', image: 'https://cdn.example/x.png' })).image).toBe('https://cdn.example/x.png');
  });

  it('falls back from an empty image to the icon, then to the favicon', () => {
    expect(linkInfo(link({ image: '', icon: '/icon.png', favicon: '/favicon.ico' })).image).toBe(
      'https://example.com:8443/icon.png',
    );
    expect(linkInfo(link({ image: '', icon: '', favicon: 'https://example.com/f.ico' })).image).toBe('https://example.com/f.ico');
    expect(linkInfo(link({ title: 'Bare' }))).toEqual({ title: 'Bare', image: '' });
  });

  it('gives the empty record for metadata that is not JSON or a URL that is not absolute', () => {
    expect(linkInfo(link(''))).toEqual({});
    expect(linkInfo(link('<html>502 Bad Gateway</html>'))).toEqual({});
    expect(linkInfo(link('null'))).toEqual({});
    expect(linkInfo(link({ title: 'x', image: '/og.png' }, 'example.com/page'))).toEqual({});
  });
});

describe('colorStyle', () => {
  // A drawing context whose parser knows a few colours; others leave the fill as it was.
  function context(known) {
    let fill = [0, 0, 0];
    let drawn = [0, 0, 0];
    return {
      set fillStyle(text) {
        if (Object.hasOwn(known, text)) {
          fill = known[text];
        }
      },
      fillRect: () => {
        drawn = fill;
      },
      getImageData: () => ({ data: [...drawn, 255] }),
    };
  }
  const colours = {
    'rgb(128, 128, 128)': [128, 128, 128],
    '#818181': [129, 129, 129],
    yellow: [255, 255, 0],
    '#ff0000': [255, 0, 0],
  };

  it.each([
    ['rgb(128, 128, 128)', '#FFFFFF'],
    ['#818181', '#000000'],
    ['yellow', '#000000'],
    ['#ff0000', '#FFFFFF'],
    ['no such colour', '#FFFFFF'],
  ])('%s gets %s text', (text, ink) => {
    expect(colorStyle(text, context(colours))).toBe(`color: ${ink};background: ${text}`);
  });

  it('is empty without a drawing context', () => {
    expect(colorStyle('#ff0000', null)).toBe('');
    // The test runner has no document to draw with.
    expect(colorStyle('#ff0000')).toBe('');
  });
});

describe('strip geometry', () => {
  it('keeps every entry in its place around the loaded page', () => {
    const page = Object.assign(Array.from({ length: 10 }), { offset: 10 });
    expect(spacerWidths(page, 25)).toEqual({ leading: '2520px', trailing: '1260px' });
    const first = Object.assign(Array.from({ length: 3 }), { offset: 0 });
    expect(spacerWidths(first, 3)).toEqual({ leading: '0px', trailing: '0px' });
    // No count yet, or a page that outgrew it: no width.
    expect(spacerWidths(first, undefined)).toEqual({ leading: '0px', trailing: '0px' });
    expect(spacerWidths(Object.assign([], { offset: -2 }), 1)).toEqual({ leading: '0px', trailing: '756px' });
  });

  it.each([
    [0, 0],
    [267, 0],
    [268, 1],
    [519, 1],
    [520, 2],
    [252 * 40, 5],
  ])('at scrollLeft %i the page starts at %i', (scrollLeft, offset) => {
    expect(scrollOffset(scrollLeft, 236, 5)).toBe(offset);
    expect(scrollOffset(scrollLeft, 236, undefined)).toBe(0);
  });

  // The strip's width inside its scroll bar, and the page it needs: the cards
  // in view, one cut at each end among them, and as many again.
  it.each([
    ['a 3840 px screen', 3832, 34],
    ['a 1920 px screen', 1912, 18],
    ['a width of whole cards', 252 * 8, 18],
    ['a narrow window', 592, 10],
    ['a strip not laid out yet', 0, 10],
    ['no strip', undefined, 10],
  ])('on %s (%s px) a page holds %i entries', (_, width, size) => {
    expect(pageSize(width)).toBe(size);
  });

  it('writes only the offset on every scroll of the strip it was given', () => {
    const state = { count: 30, offset: 0, h: 4 };
    const listeners = {};
    const strip = { scrollLeft: 0, clientHeight: 236, addEventListener: (name, fn) => (listeners[name] = fn) };
    attachStrip(state, null);
    expect(state.ref).toBeUndefined();
    attachStrip(state, strip);
    expect(state.ref).toBe(strip);
    strip.scrollLeft = 520;
    listeners.scroll();
    expect(state).toEqual({ count: 30, offset: 2, h: 4, ref: strip });
  });

  it('leaves the offset the keys chose when a column scrolls down to the highlighted card', () => {
    const state = { count: 30, offset: 0 };
    const listeners = {};
    const strip = { scrollLeft: 0, scrollTop: 0, clientHeight: 236, addEventListener: (name, fn) => (listeners[name] = fn) };
    attachStrip(state, strip);
    state.offset = 1;
    strip.scrollTop = 2016;
    listeners.scroll();
    expect(state.offset).toBe(1);
    strip.scrollLeft = 520;
    listeners.scroll();
    expect(state.offset).toBe(2);
  });
});

describe('the wheel over the strip', () => {
  const row = () => ({ scrollLeft: 504, scrollWidth: 5000, clientWidth: 1896, scrollHeight: 236, clientHeight: 236 });
  const wheel = (fields) => ({ deltaX: 0, deltaY: 0, deltaMode: 0, preventDefault: vi.fn(), ...fields });

  // A notch down moves the row as far as the wheel goes, the way up back.
  it.each([
    ['a notch down, in pixels', { deltaY: 53 }, 557],
    ['a notch up, in pixels', { deltaY: -53 }, 451],
    ['three lines down', { deltaY: 3, deltaMode: 1 }, 624],
    ['a page down', { deltaY: 1, deltaMode: 2 }, 2400],
  ])('%s scrolls the row sideways', (_, fields, left) => {
    const strip = row();
    const event = wheel(fields);
    expect(sidewaysWheel(strip, event)).toBe(true);
    expect(strip.scrollLeft).toBe(left);
    expect(event.preventDefault).toHaveBeenCalled();
  });

  it.each([
    ['a column that scrolls down its cards', { scrollWidth: 600, clientWidth: 600, scrollHeight: 2000 }, {}],
    ['a row too short to scroll', { scrollWidth: 1896 }, {}],
    ['the horizontal wheel', {}, { deltaX: 40 }],
    ['Shift and the wheel', {}, { shiftKey: true }],
    ['Control and the wheel', {}, { ctrlKey: true }],
  ])('leaves %s to the web view', (_, strip, fields) => {
    const element = { ...row(), ...strip };
    const event = wheel({ deltaY: 53, ...fields });
    expect(sidewaysWheel(element, event)).toBe(false);
    expect(element.scrollLeft).toBe(504);
    expect(event.preventDefault).not.toHaveBeenCalled();
  });

  it('scrolls through the scroll handler, which loads the page the row now shows', () => {
    const state = { count: 30, offset: 0 };
    const listeners = {};
    const strip = { ...row(), scrollLeft: 0, addEventListener: (name, fn) => (listeners[name] = fn) };
    attachStrip(state, strip);
    for (let notch = 0; notch < 10; notch += 1) {
      listeners.wheel(wheel({ deltaY: 53 }));
      listeners.scroll();
    }
    expect(strip.scrollLeft).toBe(530);
    expect(state.offset).toBe(2);
  });
});

describe('card header', () => {
  it('colours the header by bookmark, and every other tag blue', () => {
    expect([0, 1, 2, 3, 4, 7, 9].map(headerColour)).toEqual([
      'bg-blue-600',
      'bg-red-500',
      'bg-yellow-500',
      'bg-green-500',
      'bg-blue-600',
      'bg-blue-600',
      'bg-blue-600',
    ]);
  });
});
