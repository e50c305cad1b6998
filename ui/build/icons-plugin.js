// Tailwind plugin for icon classes written as i-[prefix/name], e.g. i-[mdi/bookmark].
// Each class becomes a CSS mask of the icon's SVG painted in the text colour, 1em square.
// An unknown set or icon fails the build: a misspelt class must not paint nothing.

import { createRequire } from 'node:module';
import { encodeSvgForCss, getIconData, iconToHTML, iconToSVG } from '@iconify/utils';
import plugin from 'tailwindcss/plugin';

const require = createRequire(import.meta.url);

// The sets the page may draw from; each is loaded the first time one of its icons is used.
export const iconSets = ['ion', 'lucide', 'material-symbols', 'mdi', 'ph'];

const loaded = new Map();

function iconSet(prefix) {
  if (!loaded.has(prefix)) {
    loaded.set(prefix, require(`@iconify-json/${prefix}/icons.json`));
  }
  return loaded.get(prefix);
}

// The icon as its set publishes it, with the set's own viewBox, as one SVG document.
export function iconSvg(prefix, name) {
  if (!iconSets.includes(prefix)) {
    throw new Error(`icon class i-[${prefix}/${name}]: unknown icon set "${prefix}" (known: ${iconSets.join(', ')})`);
  }
  const data = getIconData(iconSet(prefix), name);
  if (!data) {
    throw new Error(`icon class i-[${prefix}/${name}]: the set "${prefix}" has no icon "${name}"`);
  }
  const { attributes, body } = iconToSVG(data);
  return iconToHTML(body, { ...attributes, width: String(data.width), height: String(data.height) });
}

// The declarations of one icon utility; `value` is what stands between the brackets.
export function iconRule(value) {
  const slash = value.indexOf('/');
  if (slash <= 0 || slash === value.length - 1) {
    throw new Error(`icon class i-[${value}]: write it as i-[prefix/name], e.g. i-[mdi/bookmark]`);
  }
  const svg = iconSvg(value.slice(0, slash), value.slice(slash + 1));
  const mask = `url("data:image/svg+xml;utf8,${encodeSvgForCss(svg)}") 0 0/100% 100% no-repeat`;
  return {
    background: 'currentColor',
    width: '1em',
    height: '1em',
    display: 'inline-block',
    '-webkit-mask': mask,
    mask,
  };
}

export default plugin(({ matchUtilities }) => {
  matchUtilities({ i: iconRule }, { values: {} });
});
