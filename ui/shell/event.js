// Events from the shell (and from the page itself) by name.

import { eventsOpen, invoke } from './core.js';
import { addHandler, dispatch } from './dispatch.js';

// Calls handler({event, payload}) for each event of that name. Resolves, once
// the events flow, with a function that stops listening.
export async function listen(name, handler) {
  const remove = addHandler(name, handler);
  const [id] = await Promise.all([
    invoke('plugin:event|listen', { event: name }).catch((error) => {
      // Delivery does not depend on it; the shell only learns who listens.
      console.warn(`olix: the shell did not register the listener for ${name}: ${error}`);
      return null;
    }),
    eventsOpen(),
  ]);
  return async () => {
    remove();
    if (id !== null && id !== undefined) {
      await invoke('plugin:event|unlisten', { event: name, id });
    }
  };
}

// Hands an event to this page's own handlers only.
export function emit(name, payload = null) {
  dispatch({ event: name, payload });
}
