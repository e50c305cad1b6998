// Accelerator texts ("CommandOrControl+Shift+V") recorded from a key release,
// and their short form on the shortcut buttons. The back end registers only
// the key names of its grammar, so a typed character it cannot name ("!",
// "é", "@") is recorded as the physical key that typed it ("Digit1").

const namedKeys = [
  'Space', 'Enter', 'Tab', 'Escape', 'Backspace', 'Delete', 'Insert', 'Home', 'End', 'PageUp', 'PageDown',
  'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
  'Minus', 'Equal', 'Comma', 'Period', 'Slash', 'Backslash', 'Semicolon', 'Quote',
  'BracketLeft', 'BracketRight', 'Backquote',
];
const registrable = new Set(namedKeys);
const characters = new Set([...'-=,./\\;\'[]`']);

const isFunctionKey = (name) => /^F([1-9]|1[0-9]|2[0-4])$/.test(name);

// A key value of the keyboard event that the back end can register as it is.
function registrableValue(key) {
  if (/^[a-z0-9]$/i.test(key) || characters.has(key)) {
    return true;
  }
  return registrable.has(key) || isFunctionKey(key);
}

// A physical key code that the back end can register.
function registrableCode(code) {
  return /^Key[A-Z]$/.test(code) || /^Digit[0-9]$/.test(code) || registrable.has(code) || isFunctionKey(code);
}

// The accelerator of a key release with the modifiers held at that moment, or
// null when there is none: the released key is a modifier, or neither the
// typed character nor the physical key has a name the back end knows. The
// keypad has no names there; its value ("1", "Enter") would register the
// main block's key instead, so it records nothing.
export function acceleratorFromKey(event) {
  const { key = '', code = '' } = event;
  let name = null;
  if (code === 'Space') {
    name = 'Space';
  } else if (!code.startsWith('Numpad')) {
    if (registrableValue(key)) {
      name = key;
    } else if (registrableCode(code)) {
      name = code;
    }
  }
  if (name === null) {
    return null;
  }
  const altGraph = event.getModifierState?.('AltGraph') ?? false;
  return [
    event.metaKey || event.ctrlKey ? 'CommandOrControl+' : '',
    event.altKey ? 'Option+' : '',
    // Held for the third level of a layout; without it "AltGr+Q" would record a plain Q.
    altGraph ? 'AltGr+' : '',
    event.shiftKey ? 'Shift+' : '',
    name,
  ].join('');
}

// "CommandOrControl+Shift+V" shows as "⌘+⇧+V": the first of each name gives
// way to its sign, the "+" signs stay.
export function acceleratorLabel(accelerator) {
  return String(accelerator ?? '')
    .replace('CommandOrControl', '⌘')
    .replace('Shift', '⇧')
    .replace('Option', '⌥')
    .replace('Space', '␣');
}

// "CommandOrControl+Shift+V" as this desktop's keys are called, "Ctrl+Shift+V",
// for the messages that name a shortcut.
export function acceleratorName(accelerator) {
  return String(accelerator ?? '')
    .split('+')
    .map((part) => ({ CommandOrControl: 'Ctrl', Option: 'Alt' })[part] ?? part)
    .join('+');
}
