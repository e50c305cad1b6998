// The headless event stream: GET /events is text/event-stream whose messages
// are `data: {"event":…,"payload":…}` lines, each followed by a blank line.
// EventSource cannot send the token header, so it is read with fetch.

const RECONNECT_MS = 1000;

// Splits arriving text into messages. Chunks may cut a line anywhere, and one
// chunk may carry several messages. Comment lines (":") are keep-alives.
export class EventStreamParser {
  #buffer = '';
  #data = [];

  // Returns the messages completed by this chunk, parsed from JSON.
  push(chunk) {
    this.#buffer += chunk;
    const messages = [];
    let end;
    while ((end = this.#buffer.indexOf('\n')) >= 0) {
      const line = this.#buffer.slice(0, end).replace(/\r$/, '');
      this.#buffer = this.#buffer.slice(end + 1);
      if (line === '') {
        if (this.#data.length > 0) {
          const text = this.#data.join('\n');
          this.#data = [];
          try {
            messages.push(JSON.parse(text));
          } catch {
            console.error('olix: an event that is not JSON was dropped:', text);
          }
        }
      } else if (line.startsWith('data:')) {
        this.#data.push(line.slice(line[5] === ' ' ? 6 : 5));
      }
    }
    return messages;
  }
}

// Reads the stream until stop() is called, handing each message to onMessage;
// a dropped or refused connection is tried again after a short pause.
// opened() resolves once the stream is open, so that no later event is missed.
export function readEvents({ token, page = '', onMessage, fetch = globalThis.fetch, delay = RECONNECT_MS }) {
  const controller = new AbortController();
  const stopped = () => controller.signal.aborted;
  let open = false;
  let waiting = [];

  async function once() {
    const response = await fetch('/events', {
      headers: { 'X-Olix-Token': token, ...(page ? { 'X-Olix-Page': page } : {}) },
      cache: 'no-store',
      signal: controller.signal,
    });
    if (!response.ok || !response.body) {
      throw new Error(`the event stream answered ${response.status}`);
    }
    open = true;
    waiting.forEach((resolve) => resolve());
    waiting = [];
    const parser = new EventStreamParser();
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    for (;;) {
      const { value, done } = await reader.read();
      if (done) {
        return;
      }
      for (const message of parser.push(value)) {
        onMessage(message);
      }
    }
  }

  (async () => {
    while (!stopped()) {
      try {
        await once();
      } catch (error) {
        if (stopped()) {
          return;
        }
        console.warn('olix: the event stream dropped, reconnecting:', String(error));
      } finally {
        open = false;
      }
      await new Promise((resolve) => setTimeout(resolve, delay));
    }
  })();

  return {
    stop: () => controller.abort(),
    opened: () => (open ? Promise.resolve() : new Promise((resolve) => waiting.push(resolve))),
  };
}
