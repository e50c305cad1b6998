import { describe, expect, it } from 'vitest';
import { EventStreamParser, readEvents } from '../../ui/shell/stream.js';

const blur = { event: 'olix://blur', payload: null };
const rows = { event: 'olix://rows', payload: { text: 'a\nb', n: [1, 2] } };
const text = `: ok\n\ndata: ${JSON.stringify(blur)}\n\n: keep-alive\n\ndata: ${JSON.stringify(rows)}\n\n`;

describe('event stream parser', () => {
  it('finds both messages wherever the text is cut', () => {
    for (let cut = 0; cut <= text.length; ++cut) {
      const parser = new EventStreamParser();
      const messages = [...parser.push(text.slice(0, cut)), ...parser.push(text.slice(cut))];
      expect(messages, `cut at ${cut}`).toEqual([blur, rows]);
    }
  });

  it('gives a message only once its blank line arrives', () => {
    const parser = new EventStreamParser();
    expect(parser.push(`data: ${JSON.stringify(blur)}\n`)).toEqual([]);
    expect(parser.push('\n')).toEqual([blur]);
  });

  it('reads CRLF lines, data without a space, and data split over lines', () => {
    const parser = new EventStreamParser();
    const messages = parser.push(
      'data:{"event":"a","payload":1}\r\n\r\ndata: {"event":"b",\ndata: "payload":2}\n\n',
    );
    expect(messages).toEqual([
      { event: 'a', payload: 1 },
      { event: 'b', payload: 2 },
    ]);
  });
});

// A fetch whose every call opens a stream of the given chunks that then ends.
function fakeEventServer(connections) {
  const requests = [];
  const fetch = async (url, init) => {
    requests.push({ url, token: init.headers['X-Olix-Token'] });
    const chunks = connections.shift();
    if (!chunks) {
      return new Promise(() => {}); // stays pending like an idle stream
    }
    const encoder = new TextEncoder();
    const body = new ReadableStream({
      start(controller) {
        chunks.forEach((chunk) => controller.enqueue(encoder.encode(chunk)));
        controller.close();
      },
    });
    return new Response(body, { headers: { 'Content-Type': 'text/event-stream' } });
  };
  return { fetch, requests };
}

describe('event stream reader', () => {
  it('reconnects after the stream drops and keeps delivering', async () => {
    const server = fakeEventServer([
      [': ok\n\n', text.slice(0, 20), text.slice(20)],
      [': ok\n\ndata: {"event":"after","payload":true}\n\n'],
    ]);
    const received = [];
    let done;
    const allThree = new Promise((resolve) => (done = resolve));
    const quiet = console.warn;
    console.warn = () => {};
    const reader = readEvents({
      token: 'secret',
      fetch: server.fetch,
      delay: 0,
      onMessage: (message) => {
        received.push(message);
        if (received.length === 3) done();
      },
    });
    try {
      await reader.opened();
      await allThree;
    } finally {
      reader.stop();
      console.warn = quiet;
    }
    expect(received).toEqual([blur, rows, { event: 'after', payload: true }]);
    expect(server.requests.slice(0, 2)).toEqual([
      { url: '/events', token: 'secret' },
      { url: '/events', token: 'secret' },
    ]);
  });
});
