// The plain words of a copy that offers only markup, so that its card shows
// them and the search finds them: the text content of HTML, the text of RTF.

// Elements whose content is no text a reader sees.
const unseen = new Set(['head', 'script', 'style', 'template', 'noscript', 'title', 'iframe', 'object', 'svg', 'math']);
// Elements that stand on lines of their own.
const blocks = new Set([
  'address', 'article', 'aside', 'blockquote', 'br', 'dd', 'div', 'dl', 'dt', 'fieldset', 'figcaption', 'figure',
  'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li', 'main', 'nav', 'ol', 'p', 'pre',
  'section', 'table', 'tr', 'ul',
]);
const cells = new Set(['td', 'th']);

// Line by line: blanks collapse within a line, and lines of blanks go.
function tidy(text) {
  return text
    .split('\n')
    .map((line) => line.replace(/[ \t\f\r\u00a0]+/g, ' ').trim())
    .filter((line) => line !== '')
    .join('\n');
}

// The text content of an HTML document or fragment, parsed by the web view's
// own parser into an inert document (no script runs, nothing loads); the
// empty text where there is no parser.
export function htmlWords(html, parser = globalThis.DOMParser ? new globalThis.DOMParser() : null) {
  if (!parser || typeof html !== 'string' || html === '') {
    return '';
  }
  const document = parser.parseFromString(html, 'text/html');
  const parts = [];
  // Iterative: a deeply nested copy must not overflow the stack.
  const stack = [document.body ?? document.documentElement];
  while (stack.length > 0) {
    const node = stack.pop();
    if (typeof node === 'string') {
      parts.push(node);
    } else if (node?.nodeType === 3) {
      parts.push(node.data.replace(/[\r\n]+/g, ' '));
    } else if (node?.nodeType === 1) {
      const name = node.localName;
      if (unseen.has(name)) {
        continue;
      }
      const after = blocks.has(name) ? '\n' : cells.has(name) ? ' ' : '';
      if (after) {
        parts.push(after);
        stack.push(after);
      }
      for (let child = node.lastChild; child; child = child.previousSibling) {
        stack.push(child);
      }
    }
  }
  return tidy(parts.join(''));
}

// Destinations that hold no text of the document.
const skipped = new Set([
  'fonttbl', 'colortbl', 'stylesheet', 'info', 'pict', 'object', 'header', 'headerl', 'headerr', 'headerf', 'footer',
  'footerl', 'footerr', 'footerf', 'footnote', 'themedata', 'colorschememapping', 'datastore', 'latentstyles',
  'listtable', 'listoverridetable', 'rsidtbl', 'generator', 'xmlnstbl', 'fldinst', 'filetbl', 'revtbl', 'pgdsctbl',
  'mmathPr', 'nonshppict', 'shpinst', 'bkmkstart', 'bkmkend', 'txe',
]);
// Control words that stand for a character.
const characters = {
  par: '\n',
  line: '\n',
  row: '\n',
  sect: '\n',
  page: '\n',
  tab: '\t',
  cell: ' ',
  emdash: '\u2014',
  endash: '\u2013',
  bullet: '\u2022',
  lquote: '\u2018',
  rquote: '\u2019',
  ldblquote: '\u201c',
  rdblquote: '\u201d',
  emspace: ' ',
  enspace: ' ',
};

function decoderFor(codePage) {
  try {
    return new TextDecoder(codePage === 65001 ? 'utf-8' : `windows-${codePage}`);
  } catch {
    return new TextDecoder('windows-1252');
  }
}

// The text of an RTF document: groups of the document's own tables and
// pictures are left out, escapes and Unicode characters become characters.
export function rtfWords(rtf) {
  if (typeof rtf !== 'string' || rtf === '') {
    return '';
  }
  let decoder = decoderFor(1252);
  let out = '';
  let bytes = [];
  const flush = () => {
    if (bytes.length > 0) {
      out += decoder.decode(new Uint8Array(bytes));
      bytes = [];
    }
  };
  const emit = (text, state) => {
    if (!state.skip) {
      flush();
      out += text;
    }
  };
  let state = { skip: false, uc: 1 };
  const saved = [];
  // Characters still to drop after a \u, as its stand-in for older readers.
  let standIns = 0;
  let at = 0;
  // A group that begins with \* is one a reader that knows it not skips.
  let starred = false;
  while (at < rtf.length) {
    const c = rtf[at];
    if (c === '{') {
      saved.push(state);
      state = { ...state };
      standIns = 0;
      at += 1;
    } else if (c === '}') {
      state = saved.pop() ?? state;
      standIns = 0;
      at += 1;
    } else if (c === '\\') {
      const next = rtf[at + 1] ?? '';
      if (/[a-zA-Z]/.test(next)) {
        const word = /^\\([a-zA-Z]+)(-?\d+)? ?/.exec(rtf.slice(at, at + 64));
        const name = word[1];
        const value = word[2] === undefined ? undefined : Number(word[2]);
        at += word[0].length;
        if (name === 'bin' && value > 0) {
          at += value;
          continue;
        }
        if (starred || skipped.has(name)) {
          state.skip = true;
        }
        starred = false;
        if (name === 'ansicpg' && value) {
          flush();
          decoder = decoderFor(value);
        } else if (name === 'uc' && value >= 0) {
          state.uc = value;
        } else if (name === 'u' && value !== undefined) {
          emit(String.fromCharCode(value < 0 ? value + 65536 : value), state);
          standIns = state.uc;
          continue;
        } else if (Object.hasOwn(characters, name)) {
          emit(characters[name], state);
        }
        standIns = 0;
      } else if (next === "'") {
        const hex = rtf.slice(at + 2, at + 4);
        at += 4;
        if (standIns > 0) {
          standIns -= 1;
        } else if (!state.skip && /^[0-9a-fA-F]{2}$/.test(hex)) {
          bytes.push(parseInt(hex, 16));
        }
      } else {
        at += 2;
        if (next === '*') {
          starred = true;
        } else if (next === '\n' || next === '\r') {
          emit('\n', state);
        } else if (next === '~') {
          emit('\u00a0', state);
        } else if (next === '_') {
          emit('\u2011', state);
        } else if (next === '\\' || next === '{' || next === '}') {
          if (standIns > 0) {
            standIns -= 1;
          } else {
            emit(next, state);
          }
        }
      }
    } else {
      at += 1;
      if (c === '\r' || c === '\n') {
        continue;
      }
      if (standIns > 0) {
        standIns -= 1;
      } else {
        emit(c, state);
      }
    }
  }
  flush();
  return tidy(out);
}
