import { createServer } from 'node:http';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createLinkMetadata, isSingleUrl, LINK_BODY_LIMIT } from '../../../ui/strip/linkMetadata.js';

// A metadata service on loopback. The copied URL arrives as the request's
// path; its text after "/answer/" says how to answer.
describe('link metadata against a loopback service', () => {
  let server;
  let base;
  let requests;

  beforeAll(async () => {
    server = createServer((request, response) => {
      requests.push(request.url);
      const url = request.url;
      if (url.includes('/answer/ok')) {
        response.writeHead(200, { 'Content-Type': 'application/json' });
        response.end('{"title":"Example","image":"https://example.com/i.png"}');
      } else if (url.includes('/answer/missing')) {
        response.writeHead(404, { 'Content-Type': 'text/html' });
        response.end('<h1>Not found</h1>');
      } else if (url.includes('/answer/hang-body')) {
        // Headers at once, then part of the body, then nothing more.
        response.writeHead(200, { 'Content-Type': 'application/json' });
        response.write('{"title":');
      } else if (url.includes('/answer/hang')) {
        // Never answers.
      } else if (url.includes('/answer/huge')) {
        response.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' });
        // Two-byte characters after one byte, so the limit cuts a character
        // in two; and no end, so only a reader that stops gets an answer.
        response.write('a');
        const block = 'é'.repeat(8192);
        const more = () => {
          while (!response.destroyed) {
            if (!response.write(block)) {
              response.once('drain', more);
              return;
            }
          }
        };
        more();
      } else {
        response.writeHead(500);
        response.end('unexpected');
      }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${server.address().port}`;
  });

  afterAll(async () => {
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  });

  beforeEach(() => {
    requests = [];
  });

  it('asks <base>/<url> and answers the body; the fragment stays home', async () => {
    const lookup = createLinkMetadata({ base: `${base}/` });
    expect(await lookup('https://example.com/answer/ok?q=1#part')).toBe(
      '{"title":"Example","image":"https://example.com/i.png"}',
    );
    expect(requests).toEqual(['/https://example.com/answer/ok?q=1']);
  });

  it('keeps the body of an error page', async () => {
    const lookup = createLinkMetadata({ base });
    expect(await lookup('http://example.com/answer/missing')).toBe('<h1>Not found</h1>');
  });

  it.each(['hang', 'hang-body'])('gives up when the service %s past the timeout', async (kind) => {
    const lookup = createLinkMetadata({ base, timeoutMs: 300 });
    expect(await lookup(`https://example.com/answer/${kind}`)).toBeNull();
    expect(requests).toHaveLength(1);
  });

  it('keeps the first 64 KiB of the body, without the character the limit cuts, and stops reading', async () => {
    const lookup = createLinkMetadata({ base });
    const body = await lookup('https://example.com/answer/huge');
    expect(body).toBe(`a${'é'.repeat(32767)}`);
    expect(Buffer.byteLength(body)).toBe(LINK_BODY_LIMIT - 1);
  });

  it.each([
    ['https://example.com/answer/ok with words'],
    ['see https://example.com/answer/ok'],
    ['https://example.com/answer/ok\n'],
    ['HTTPS://example.com/answer/ok'],
    ['https://'],
    ['https://exa mple.com'],
    ['https://[::1/answer/ok'],
    ['mailto:someone@example.com'],
  ])('does not send %j', async (text) => {
    const lookup = createLinkMetadata({ base });
    expect(await lookup(text)).toBeNull();
    expect(requests).toEqual([]);
  });

  it.each([[''], [undefined]])('sends nothing with the base %j', async (empty) => {
    const lookup = createLinkMetadata({ base: empty });
    expect(await lookup('https://example.com/answer/ok')).toBeNull();
    expect(requests).toEqual([]);
  });

  it('a refused connection answers null', async () => {
    const closedServer = createServer();
    await new Promise((resolve) => closedServer.listen(0, '127.0.0.1', resolve));
    const port = closedServer.address().port;
    await new Promise((resolve) => closedServer.close(resolve));
    const lookup = createLinkMetadata({ base: `http://127.0.0.1:${port}` });
    expect(await lookup('https://example.com/answer/ok')).toBeNull();
  });
});

describe('single URLs', () => {
  it.each([
    ['https://example.com', true],
    ['http://example.com/a?b=c#d', true],
    ['https://example.com/ a', false],
    ['https://example.com\t', false],
    ['https://example.com\u00a0x', false],
    ['http://', false],
  ])('%j is one URL: %s', (text, single) => {
    expect(isSingleUrl(text)).toBe(single);
  });
});
