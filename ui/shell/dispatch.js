// Page-side registry of event handlers: every message from the shell, and every
// local emit, is handed to the handlers registered under its name.

const handlers = new Map();

// Returns a function that removes this handler again.
export function addHandler(name, handler) {
  let set = handlers.get(name);
  if (!set) {
    set = new Set();
    handlers.set(name, set);
  }
  // A wrapper, so that one function registered twice is two registrations.
  const entry = (message) => handler(message);
  set.add(entry);
  return () => {
    set.delete(entry);
    if (set.size === 0 && handlers.get(name) === set) {
      handlers.delete(name);
    }
  };
}

// `message` is {event, payload}. A failing handler is reported and does not
// keep the message from the others.
export function dispatch(message) {
  const set = message && handlers.get(message.event);
  if (!set) {
    return;
  }
  for (const entry of [...set]) {
    try {
      entry(message);
    } catch (error) {
      console.error(`olix: a handler of ${message.event} failed:`, error);
    }
  }
}

// The desktop shell delivers events by calling this.
if (typeof window !== 'undefined') {
  window.__olixDispatch = dispatch;
}
