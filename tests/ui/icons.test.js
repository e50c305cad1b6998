import { compile } from 'tailwindcss';
import { describe, expect, it } from 'vitest';
import icons, { iconSvg } from '../../ui/build/icons-plugin.js';

// The plugin as the page's stylesheet loads it, through Tailwind itself.
async function buildCss(candidates) {
  const compiler = await compile('@layer utilities { @tailwind utilities; }\n@plugin "icons";', {
    loadModule: async () => ({ path: 'icons', base: '.', module: icons }),
  });
  return compiler.build(candidates);
}

function declarations(css, selector) {
  const start = css.indexOf(`${selector} {`);
  expect(start, `no rule for ${selector} in:\n${css}`).toBeGreaterThanOrEqual(0);
  const body = css.slice(css.indexOf('{', start) + 1, css.indexOf('}', start));
  // One declaration a line; a data URL holds semicolons of its own.
  return body
    .split('\n')
    .map((line) => line.trim().replace(/;$/, ''))
    .filter(Boolean)
    .map((line) => {
      const colon = line.indexOf(':');
      return [line.slice(0, colon).trim(), line.slice(colon + 1).trim()];
    });
}

function maskedSvg(mask) {
  const match = /^url\("data:image\/svg\+xml;utf8,(.+)"\) 0 0\/100% 100% no-repeat$/.exec(mask);
  expect(match, mask).not.toBeNull();
  return decodeURIComponent(match[1]);
}

describe('icon classes', () => {
  it('paints a known icon as a 1em mask in the utilities layer', async () => {
    const css = await buildCss(['i-[mdi/bookmark]']);
    expect(css).toMatch(/@layer utilities\s*{\s*\.i-\\\[mdi\\\/bookmark\\\]\s*{/);
    const rule = declarations(css, '.i-\\[mdi\\/bookmark\\]');
    expect(rule.map(([name]) => name)).toEqual([
      'background',
      'width',
      'height',
      'display',
      '-webkit-mask',
      'mask',
    ]);
    const values = Object.fromEntries(rule);
    expect(values).toMatchObject({
      background: 'currentColor',
      width: '1em',
      height: '1em',
      display: 'inline-block',
    });
    expect(values.mask).toBe(values['-webkit-mask']);
    const svg = maskedSvg(values.mask);
    expect(svg).toMatch(/^<svg xmlns=['"]http:\/\/www\.w3\.org\/2000\/svg['"][^>]* viewBox=['"]0 0 24 24['"]>/);
    expect(svg).toContain("d='M17 3H7a2 2 0 0 0-2 2v16l7-3l7 3V5a2 2 0 0 0-2-2'");
    expect(svg).toMatch(/<\/svg>$/);
  });

  it.each([
    ['i-[mdi/bookmrk]', /set "mdi" has no icon "bookmrk"/],
    ['i-[fa/house]', /unknown icon set "fa"/],
    ['i-[mdi]', /write it as i-\[prefix\/name\]/],
    ['i-[/bookmark]', /write it as i-\[prefix\/name\]/],
  ])('fails the build on %s', async (candidate, message) => {
    await expect(buildCss([candidate])).rejects.toThrow(message);
  });

  // Every icon the page draws, with its set's own grid.
  it.each([
    ['ion', 'search', 512],
    ['lucide', 'delete', 24],
    ['lucide', 'languages', 24],
    ['lucide', 'loader-2', 24],
    ['lucide', 'message-circle-code', 24],
    ['lucide', 'mic', 24],
    ['lucide', 'square', 24],
    ['material-symbols', 'close', 24],
    ['material-symbols', 'more-vert', 24],
    ['mdi', 'bookmark', 24],
    ['mdi', 'heart', 24],
    ['mdi', 'file-image-box', 24],
    ['mdi', 'folder-file', 24],
    ['mdi', 'link-variant', 24],
    ['mdi', 'palette-swatch', 24],
    ['mdi', 'text-box', 24],
    ['ph', 'file-fill', 256],
    ['ph', 'files-fill', 256],
    ['ph', 'folder-fill', 256],
  ])('%s/%s is drawn on a %i grid', (prefix, name, grid) => {
    const svg = iconSvg(prefix, name);
    expect(svg).toContain(`viewBox="0 0 ${grid} ${grid}"`);
    if (prefix === 'lucide') {
      // Outlines: a filled path would paint a solid blob.
      for (const attribute of ['fill="none"', 'stroke="currentColor"', 'stroke-width="2"',
        'stroke-linecap="round"', 'stroke-linejoin="round"']) {
        expect(svg).toContain(attribute);
      }
    } else {
      expect(svg).toContain('fill="currentColor"');
    }
  });
});
