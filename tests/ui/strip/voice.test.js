import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { speechModel, useVoice } from '../../../ui/strip/composables/useVoice.js';

const reject = (why) => Promise.reject(why);

// Shell functions that record every call in one log. clipboard: the formats
// it holds ({text, rtf, html, image, files}); said: what stop_recording
// answers, or {reject} for a refusal; status: what init_status answers, the same.
function fakeShell({ clipboard = { text: 'before' }, said = 'hello world', startFails = false, status = 'ready' } = {}) {
  const calls = [];
  const logs = [];
  const warnings = [];
  const has = (format) => async () => {
    calls.push(`has_${format}`);
    return clipboard[format] !== undefined;
  };
  const shell = {
    startRecording: (model) => {
      calls.push(['start_recording', model]);
      return startFails ? reject('Already recording') : Promise.resolve(null);
    },
    stopRecording: () => {
      calls.push('stop_recording');
      return said?.reject ? reject(said.reject) : Promise.resolve(said);
    },
    paste: async () => calls.push('olixa'),
    initStatus: () => {
      calls.push('init_status');
      return status?.reject ? reject(status.reject) : Promise.resolve(status);
    },
    log: async (message) => logs.push(message),
    warn: async (message) => warnings.push(message),
    clipboard: {
      hasText: has('text'),
      hasRtf: has('rtf'),
      hasHtml: has('html'),
      hasImage: has('image'),
      hasFiles: has('files'),
      readText: async () => {
        calls.push('read_text');
        return clipboard.text ?? reject('the clipboard holds no text');
      },
      writeText: async (text) => calls.push(['write_text', text]),
      writeTextAfterRead: async (text) => calls.push(['write_text_after_read', text]),
    },
  };
  const tray = { setIcon: async (icon) => calls.push(['icon', icon]) };
  return { shell, tray, calls, logs, warnings };
}

const icons = { idle: 'idle', active: 'active' };

function voiceOn(options = {}, settings = {}) {
  const fake = fakeShell(options);
  // What the tray's tooltip was told, [source, text].
  const told = [];
  const tellTray = (source, text) => told.push([source, text]);
  const voice = useVoice({ settings, tray: fake.tray, icons, tellTray, shell: fake.shell });
  return { ...fake, told, session: voice.session, voice };
}

// Steps: "press", "release", or a number of milliseconds to let pass.
async function run(voice, steps) {
  for (const step of steps) {
    if (typeof step === 'number') {
      await vi.advanceTimersByTimeAsync(step);
    } else {
      voice.handleShortcut({ shortcut: 'CommandOrControl+Shift+X', id: 2, state: step === 'press' ? 'Pressed' : 'Released' });
      await vi.advanceTimersByTimeAsync(0);
    }
  }
  // Long enough for any stop to finish.
  await vi.advanceTimersByTimeAsync(2000);
}

const start = [['icon', 'active'], ['start_recording', 'parakeet']];
const saveText = ['has_text', 'has_rtf', 'has_html', 'has_image', 'has_files', 'read_text'];
const saveRich = ['has_text', 'has_rtf', 'has_html', 'has_image', 'has_files'];
const pasted = [['write_text', 'hello world'], 'olixa'];
const restored = [['write_text_after_read', 'before']];
const idle = [['icon', 'idle']];

describe('the voice shortcut', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    { name: 'a tap starts a dictation that goes on', steps: ['press', 100, 'release'], calls: start, recording: true },
    {
      name: 'a tap, then a second press stops and pastes; that release does nothing',
      steps: ['press', 100, 'release', 3000, 'press', 100, 'release'],
      calls: [...start, ...saveText, 'stop_recording', ...pasted, ...restored, ...idle],
    },
    {
      name: 'a hold of two seconds: the release stops and pastes',
      steps: ['press', 2000, 'release'],
      calls: [...start, ...saveText, 'stop_recording', ...pasted, ...restored, ...idle],
    },
    {
      name: 'a release at 500 ms counts as a hold',
      steps: ['press', 500, 'release'],
      calls: [...start, ...saveText, 'stop_recording', ...pasted, ...restored, ...idle],
    },
    { name: 'a release at 499 ms is a tap', steps: ['press', 499, 'release'], calls: start, recording: true },
    {
      name: 'an empty answer writes, pastes and restores nothing',
      options: { said: '' },
      steps: ['press', 2000, 'release'],
      calls: [...start, ...saveText, 'stop_recording', 'init_status', ...idle],
    },
    {
      name: 'an audio data URL writes, pastes and restores nothing',
      options: { said: 'data:audio/wav;base64,UklGRiQAAABXQVZF' },
      steps: ['press', 2000, 'release'],
      calls: [...start, ...saveText, 'stop_recording', 'init_status', ...idle],
    },
    {
      name: 'a refused start goes unnoticed until the next press stops',
      options: { startFails: true, said: { reject: 'Not currently recording' } },
      steps: ['press', 100, 'release', 1000, 'press', 100, 'release'],
      calls: [...start, ...saveText, 'stop_recording', ...idle],
    },
    {
      name: 'a refused stop pastes nothing and still ends on the idle icon',
      options: { said: { reject: 'Not recording' } },
      steps: ['press', 2000, 'release'],
      calls: [...start, ...saveText, 'stop_recording', ...idle],
    },
    {
      name: 'a clipboard with HTML beside its text is not restored',
      options: { clipboard: { text: 'before', html: '<b>before</b>' } },
      steps: ['press', 2000, 'release'],
      calls: [...start, ...saveRich, 'stop_recording', ...pasted, ...idle],
    },
    {
      name: 'a clipboard with files beside its text is not restored',
      options: { clipboard: { text: '/tmp/a', files: ['/tmp/a'] } },
      steps: ['press', 2000, 'release'],
      calls: [...start, ...saveRich, 'stop_recording', ...pasted, ...idle],
    },
    {
      name: 'a clipboard without text: nothing saved, the transcript still pasted, nothing restored',
      options: { clipboard: { image: 'png' } },
      steps: ['press', 2000, 'release'],
      calls: [...start, 'has_text', 'stop_recording', ...pasted, ...idle],
    },
    {
      name: 'a press while a stop is still settling starts the next dictation',
      steps: ['press', 2000, 'release', 100, 'press'],
      calls: [...start, ...saveText, 'stop_recording', ...pasted, ...restored, ...start, ...idle],
      recording: true,
    },
  ])('$name', async ({ options, steps, calls, recording = false }) => {
    const voice = voiceOn(options);
    await run(voice.voice, steps);
    expect(voice.calls).toEqual(calls);
    expect(voice.session.recordingSince !== 0).toBe(recording);
  });

  it('logs every press and release with the dictation it found', async () => {
    const { voice, logs } = voiceOn();
    await run(voice, ['press', 100, 'release', 1000, 'press', 'release']);
    const began = 1_700_000_000_000;
    expect(logs).toEqual([
      'Voice shortcut: state=Pressed recording=0',
      `Voice shortcut: state=Released recording=${began}`,
      `Voice shortcut: state=Pressed recording=${began}`,
      'Voice shortcut: state=Released recording=0',
    ]);
  });

  it('the release that follows a stopping press finds no dictation, even before the stop is done', async () => {
    const { voice, session, calls } = voiceOn();
    await run(voice, ['press', 100, 'release', 1000]);
    voice.handleShortcut({ state: 'Pressed' });
    expect(session.recordingSince).toBe(0);
    voice.handleShortcut({ state: 'Released' });
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls.filter((call) => call === 'stop_recording')).toHaveLength(1);
  });

  it('keeps the active icon until the paste has settled', async () => {
    const { voice, calls } = voiceOn();
    await run(voice, ['press', 2000]);
    voice.handleShortcut({ state: 'Released' });
    await vi.advanceTimersByTimeAsync(499);
    expect(calls.at(-1)).toEqual(['write_text_after_read', 'before']);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.at(-1)).toEqual(['icon', 'idle']);
  });

  it('a paste that fails still ends on the idle icon and restores nothing', async () => {
    const fake = voiceOn();
    fake.shell.paste = () => reject('no keyboard');
    await run(fake.voice, ['press', 2000, 'release']);
    expect(fake.calls.slice(-2)).toEqual([['write_text', 'hello world'], ['icon', 'idle']]);
    expect(fake.session.recordingSince).toBe(0);
  });
});

describe('a dictation that brings no transcript', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const audio = 'data:audio/wav;base64,UklGRiQAAABXQVZF';
  const readme = '(README, "Speech models")';
  it.each([
    {
      name: 'the model failed: its reason',
      options: { said: audio, status: "failed: the speech model's files are not all in /m" },
      told: `Dictation needs the speech model: the speech model's files are not all in /m ${readme}`,
    },
    {
      name: 'nothing heard while the model failed: its reason too',
      options: { said: '', status: 'failed: no speech model' },
      told: `Dictation needs the speech model: no speech model ${readme}`,
    },
    {
      name: 'the model still loading',
      options: { said: audio, status: 'loading parakeet' },
      told: `Dictation needs the speech model: still loading parakeet ${readme}`,
    },
    {
      name: 'the status refused',
      options: { said: audio, status: { reject: 'no preparation' } },
      told: `Dictation needs the speech model ${readme}`,
    },
    {
      name: 'another model named in the settings',
      options: { said: audio },
      settings: { voice_model: 'whisper' },
      told: 'Dictation transcribes only with the speech model "parakeet", not "whisper" (setting voice_model)',
    },
    { name: 'nothing heard with the model ready: nothing to tell', options: { said: '' }, told: null },
  ])('$name: one warning and the tooltip say so', async ({ options, settings = {}, told }) => {
    const fake = voiceOn(options, settings);
    await run(fake.voice, ['press', 100, 'release', 1000, 'press', 100, 'release']);
    expect(fake.warnings).toEqual(told === null ? [] : [told]);
    expect(fake.told).toEqual([['dictation', told]]);
  });

  it('each attempt says it once, and a transcript takes it from the tooltip', async () => {
    const fake = voiceOn({ said: audio, status: 'failed: no speech model' });
    await run(fake.voice, ['press', 2000, 'release']);
    await run(fake.voice, ['press', 2000, 'release']);
    expect(fake.warnings).toHaveLength(2);
    fake.shell.stopRecording = async () => 'hello world';
    await run(fake.voice, ['press', 2000, 'release']);
    expect(fake.told.map(([, text]) => text !== null)).toEqual([true, true, false]);
    expect(fake.warnings).toHaveLength(2);
  });
});

describe('the speech model', () => {
  it.each([
    [{}, 'parakeet'],
    [{ voice_model: '' }, 'parakeet'],
    [{ voice_model: 'whisper-small' }, 'whisper-small'],
  ])('settings %j record with %s', async (settings, model) => {
    expect(speechModel(settings)).toBe(model);
    const { voice, calls } = voiceOn({}, settings);
    voice.startVoice();
    expect(calls).toContainEqual(['start_recording', model]);
  });
});
