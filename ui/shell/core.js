// The page's one door to the shell. Commands go out through the desktop web
// view's message handler, or over loopback HTTP in headless mode; both answer
// with the envelope {"ok": value} or {"err": "text"}.

import { addHandler, dispatch } from './dispatch.js';
import { readEvents } from './stream.js';

const TOKEN_KEY = 'olix.token';

// The value of an envelope (JSON text or already parsed); an error answer throws its text.
export function openEnvelope(envelope) {
  let parsed = envelope;
  if (typeof envelope === 'string') {
    try {
      parsed = JSON.parse(envelope);
    } catch {
      throw `the shell answered something that is not JSON: ${envelope.slice(0, 200)}`;
    }
  }
  if (parsed !== null && typeof parsed === 'object') {
    if ('err' in parsed) {
      throw String(parsed.err);
    }
    if ('ok' in parsed) {
      return parsed.ok;
    }
  }
  throw `the shell answered something that is not an envelope: ${JSON.stringify(parsed)}`;
}

// An invoke over `transport(cmd, args)`, which resolves with the envelope.
// Rejections are always plain strings, whatever went wrong.
export function createInvoke(transport) {
  return async (cmd, args) => {
    let plain;
    try {
      // Through JSON, so that a Channel becomes {"__channel": id} on both transports.
      plain = JSON.parse(JSON.stringify(args ?? {}));
    } catch (error) {
      throw `${cmd}: the arguments cannot be sent: ${error?.message ?? error}`;
    }
    let envelope;
    try {
      envelope = await transport(cmd, plain);
    } catch (error) {
      throw `${cmd}: the shell could not be reached: ${error?.message ?? error}`;
    }
    return openEnvelope(envelope);
  };
}

export function desktopTransport(handler) {
  return (cmd, args) => handler.postMessage({ cmd, args });
}

// `page`, when given, says which load of the page sends the call (pageName).
export function headlessTransport(token, fetch = globalThis.fetch, page = '') {
  return async (cmd, args) => {
    const response = await fetch(`/ipc/${encodeURIComponent(cmd)}`, {
      method: 'POST',
      headers: {
        'X-Olix-Token': token,
        ...(page ? { 'X-Olix-Page': page } : {}),
        'Content-Type': 'application/json',
      },
      body: JSON.stringify(args),
    });
    // Refusals (a wrong token, say) come as envelopes too, whatever the status.
    return response.text();
  };
}

// The headless token from ?token= of the page's address, kept for the tab so
// that a reload without it still works.
export function headlessToken(location = globalThis.location, storage = globalThis.sessionStorage) {
  const fromUrl = new URLSearchParams(location?.search ?? '').get('token');
  if (fromUrl) {
    storage?.setItem(TOKEN_KEY, fromUrl);
    return fromUrl;
  }
  return storage?.getItem(TOKEN_KEY) ?? '';
}

// A name for this load of the page. The headless shell serves every tab and
// every reload: it sends a channel's messages to the page that made the
// channel only, and lets a new page take over the shortcuts the last one had.
export function pageName(crypto = globalThis.crypto) {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function desktopHandler() {
  return globalThis.window?.webkit?.messageHandlers?.olix;
}

let selected;

// The transport and event source of this page, chosen on first use.
function shell() {
  if (!selected) {
    const handler = desktopHandler();
    if (handler) {
      // The desktop shell delivers events by calling window.__olixDispatch.
      selected = { invoke: createInvoke(desktopTransport(handler)), eventsOpen: () => Promise.resolve() };
    } else {
      const token = headlessToken();
      const page = pageName();
      let stream;
      selected = {
        invoke: createInvoke(headlessTransport(token, globalThis.fetch, page)),
        eventsOpen: () => {
          stream ??= readEvents({ token, page, onMessage: dispatch });
          return stream.opened();
        },
      };
    }
  }
  return selected;
}

// Runs a command: own commands by name ("execute"), the shell's as
// "plugin:<component>|<command>". Resolves with the value or rejects with the error text.
export function invoke(cmd, args) {
  return shell().invoke(cmd, args);
}

// Resolves once the shell's events reach this page.
export function eventsOpen() {
  return shell().eventsOpen();
}

let nextChannelId = 1;

// A callback the shell can call many times: pass the Channel as an argument
// value; each message the shell sends it arrives at onmessage.
export class Channel {
  #id = nextChannelId++;
  #remove;
  onmessage;

  constructor(onmessage = () => {}) {
    this.onmessage = onmessage;
    this.#remove = addHandler(`__channel:${this.#id}`, ({ payload }) => this.onmessage(payload));
    if (typeof window !== 'undefined') {
      eventsOpen();
    }
  }

  get id() {
    return this.#id;
  }

  // Stops delivering messages; the shell's later ones are dropped.
  close() {
    this.#remove();
  }

  toJSON() {
    return { __channel: this.#id };
  }
}
