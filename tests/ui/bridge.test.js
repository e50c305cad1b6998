import { describe, expect, it } from 'vitest';
import {
  Channel,
  createInvoke,
  headlessToken,
  headlessTransport,
  openEnvelope,
} from '../../ui/shell/core.js';
import { addHandler, dispatch } from '../../ui/shell/dispatch.js';

// A transport that records what it was given and answers with a fixed envelope.
function fakeTransport(answer) {
  const calls = [];
  const transport = async (cmd, args) => {
    calls.push({ cmd, args });
    if (answer instanceof Error) {
      throw answer;
    }
    return answer;
  };
  return { calls, invoke: createInvoke(transport) };
}

describe('envelopes', () => {
  it.each([
    ['{"ok":[["1"]]}', [['1']]],
    ['{"ok":null}', null],
    ['{"ok":0}', 0],
    ['{"ok":""}', ''],
    ['{"ok":{"a":[1,2]}}', { a: [1, 2] }],
    // The desktop transport may hand over the envelope already parsed.
    [{ ok: 'starting' }, 'starting'],
  ])('%j resolves with its value', async (envelope, value) => {
    await expect(fakeTransport(envelope).invoke('execute')).resolves.toEqual(value);
  });

  it('rejects with the plain error text, not an Error', async () => {
    const rejection = await fakeTransport('{"err":"command nope not found"}')
      .invoke('nope')
      .catch((error) => error);
    expect(rejection).toBe('command nope not found');
  });

  it.each([
    ['not json', /not JSON/],
    ['{"value":1}', /not an envelope/],
    ['[1]', /not an envelope/],
    ['null', /not an envelope/],
  ])('rejects a malformed answer %j with a string', async (envelope, message) => {
    const rejection = await fakeTransport(envelope).invoke('execute').catch((error) => error);
    expect(typeof rejection).toBe('string');
    expect(rejection).toMatch(message);
  });

  it('rejects with a string naming the command when the shell is unreachable', async () => {
    const rejection = await fakeTransport(new TypeError('Failed to fetch'))
      .invoke('plugin:window|show')
      .catch((error) => error);
    expect(rejection).toBe('plugin:window|show: the shell could not be reached: Failed to fetch');
  });

  it('rejects arguments that JSON cannot carry with a string, sending nothing', async () => {
    const { calls, invoke } = fakeTransport('{"ok":null}');
    await expect(invoke('execute', { n: 1n })).rejects.toMatch(/^execute: the arguments cannot be sent/);
    expect(calls).toEqual([]);
  });

  it('sends {} for no arguments and a Channel as its id', async () => {
    const { calls, invoke } = fakeTransport('{"ok":null}');
    const channel = new Channel();
    await invoke('plugin:app|version');
    await invoke('plugin:tray|new', { action: channel, nested: [channel] });
    expect(calls).toEqual([
      { cmd: 'plugin:app|version', args: {} },
      { cmd: 'plugin:tray|new', args: { action: { __channel: channel.id }, nested: [{ __channel: channel.id }] } },
    ]);
    expect(openEnvelope('{"ok":1}')).toBe(1);
  });
});

describe('headless transport', () => {
  it('posts the arguments to /ipc/<encoded command> with the token', async () => {
    const requests = [];
    const fetch = async (url, init) => {
      requests.push({ url, ...init });
      return new Response('{"err":"request refused: missing or wrong X-Olix-Token"}', { status: 401 });
    };
    const invoke = createInvoke(headlessTransport('t0k3n', fetch));
    await expect(invoke('plugin:window|show', { label: 'main' })).rejects.toBe(
      'request refused: missing or wrong X-Olix-Token',
    );
    // With the name of the page's load, the shell can tell a reload or a second tab.
    await expect(createInvoke(headlessTransport('t0k3n', fetch, 'p4ge'))('app', {})).rejects.toBeTypeOf('string');
    expect(requests).toEqual([
      {
        url: '/ipc/plugin%3Awindow%7Cshow',
        method: 'POST',
        headers: { 'X-Olix-Token': 't0k3n', 'Content-Type': 'application/json' },
        body: '{"label":"main"}',
      },
      {
        url: '/ipc/app',
        method: 'POST',
        headers: { 'X-Olix-Token': 't0k3n', 'X-Olix-Page': 'p4ge', 'Content-Type': 'application/json' },
        body: '{}',
      },
    ]);
  });


  it('takes the token from the address and keeps it for a reload', () => {
    const stored = new Map();
    const storage = { getItem: (key) => stored.get(key) ?? null, setItem: (key, value) => stored.set(key, value) };
    expect(headlessToken({ search: '' }, storage)).toBe('');
    expect(headlessToken({ search: '?token=abc123' }, storage)).toBe('abc123');
    expect(headlessToken({ search: '' }, storage)).toBe('abc123');
    expect(headlessToken({ search: '?token=def456' }, storage)).toBe('def456');
  });
});

describe('local dispatch', () => {
  it('reaches every handler of the name, past one that throws, until removed', () => {
    const seen = [];
    const failing = addHandler('olix://test', () => {
      throw new Error('broken handler');
    });
    const first = addHandler('olix://test', ({ payload }) => seen.push(['first', payload]));
    addHandler('olix://other', ({ payload }) => seen.push(['other', payload]));
    const quiet = console.error;
    console.error = () => {};
    try {
      dispatch({ event: 'olix://test', payload: 1 });
      first();
      dispatch({ event: 'olix://test', payload: 2 });
    } finally {
      console.error = quiet;
      failing();
    }
    expect(seen).toEqual([['first', 1]]);
  });

  it('hands a channel its messages, and none after close', () => {
    const got = [];
    const channel = new Channel((message) => got.push(message));
    const other = new Channel(() => got.push('wrong channel'));
    expect(other.id).not.toBe(channel.id);
    dispatch({ event: `__channel:${channel.id}`, payload: { id: 'show' } });
    channel.close();
    dispatch({ event: `__channel:${channel.id}`, payload: { id: 'quit' } });
    expect(got).toEqual([{ id: 'show' }]);
  });
});
