// The live speech-translation screen on this desktop, with nothing stubbed:
// the headless program started with --live-screen, a private sound server
// whose null sink's monitor is the microphone, the real voice-activity gate
// the program comes with, generated speech and translation models, and
// spoken words played into the sink.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { startPage } from './olix.js';

const run = promisify(execFile);
const fixtures = resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures');

// What the generated speech model hears in any audio long enough
// (tests/fixtures/make_speech_models.py).
const recognised = 'hello world' + ' a'.repeat(10);

// A sound server of our own: "nullsink" plays into nowhere, and its monitor
// is the default input, so what is played into the sink is what the
// microphone hears.
async function startSoundServer(root) {
  const runtime = join(root, 'run');
  await mkdir(join(runtime, 'pulse'), { recursive: true, mode: 0o700 });
  const socket = join(runtime, 'pulse', 'native');
  const env = { ...process.env, HOME: root, XDG_RUNTIME_DIR: runtime, PULSE_SERVER: `unix:${socket}` };
  const server = spawn(
    'pulseaudio',
    [
      '-n',
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--use-pid-file=no',
      '--disable-shm',
      '-L',
      `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      '-L',
      'module-null-sink sink_name=nullsink rate=16000',
      '-L',
      'module-always-sink',
    ],
    { env, stdio: 'ignore' },
  );
  const exited = new Promise((done) => server.once('exit', done));
  const stop = async () => {
    if (server.exitCode === null && server.signalCode === null) {
      server.kill('SIGTERM');
      await exited;
    }
  };
  // Until it answers; a server that ended answers never.
  for (let answered = false; !answered; ) {
    if (server.exitCode !== null) {
      throw new Error(`pulseaudio ended with ${server.exitCode}`);
    }
    answered = await run('pactl', ['info'], { env }).then(
      () => true,
      () => new Promise((done) => setTimeout(() => done(false), 100)),
    );
  }
  await run('pactl', ['set-default-source', 'nullsink.monitor'], { env });
  return {
    env: { PULSE_SERVER: env.PULSE_SERVER },
    play: (wav) => run('pacat', ['-p', '--file-format=wav', '--device=nullsink', wav], { env }),
    stop,
  };
}

// Pads a text with blanks to the size below which a model file counts as a
// broken download.
const whole = (text) => text.padEnd(1100, ' ');

// The ids the generated translation models were made for
// (tests/fixtures/make_translator_models.py): hello → bonjour, world → monde.
function translatorTokenizer() {
  const mark = '\u2581';
  const vocab = { '<s>': 0, '<pad>': 1, '</s>': 2, '<unk>': 3 };
  for (const [word, id] of [['hello', 7], ['world', 8], ['good', 9], ['morning', 10], ['bonjour', 11], ['le', 12], ['monde', 13], ['bon', 14], ['matin', 15], ['la', 16]]) {
    vocab[mark + word] = id;
  }
  const merges = ['hello', 'world', 'good', 'morning'].flatMap((word) =>
    [...word].map((letter, i) => `${mark}${word.slice(0, i)} ${letter}`),
  );
  // The detector may take the transcript's run of "a" for Italian: the
  // models know that code too, so the translation goes ahead whatever it says.
  const added = ['en', 'fr', 'it'].map((lang, i) => ({ id: 4 + i, content: `__${lang}__` }));
  return { model: { vocab, merges }, added_tokens: added };
}

// The models folder as a finished first start leaves it: the speech model and
// the translator; the runtime library and the gate model the program copies
// from beside itself.
async function placeModels(generated, data) {
  const models = join(data, 'models');
  const translator = join(models, 'm2m100');
  await mkdir(translator, { recursive: true, mode: 0o700 });
  for (const name of ['nemo128.onnx', 'encoder-model.int8.onnx', 'decoder_joint-model.int8.onnx', 'vocab.txt']) {
    await copyFile(join(generated, 'speech', 'good', name), join(models, name));
  }
  for (const name of ['encoder.onnx', 'decoder.onnx']) {
    await copyFile(join(generated, 'translator', 'good', name), join(translator, name));
  }
  await writeFile(join(translator, 'tokenizer.json'), whole(JSON.stringify(translatorTokenizer())));
  await writeFile(join(translator, 'config.json'), whole('{"eos_token_id": 2}'));
}

describe('the live screen on this desktop, against the real back end', () => {
  let root;
  let sound;
  let page;
  let problems;
  let close;

  before(async () => {
    root = await mkdtemp(join(tmpdir(), 'olix-live-'));
    const generated = join(root, 'generated');
    await run('/usr/bin/python3', [join(fixtures, 'make_speech_models.py'), join(generated, 'speech')]);
    await run('/usr/bin/python3', [join(fixtures, 'make_translator_models.py'), join(generated, 'translator')]);
    await run('espeak-ng', ['-w', join(root, 'speech.wav'), 'Hello, this is the live screen.']);
    sound = await startSoundServer(join(root, 'sound'));
    ({ page, problems, close } = await startPage({
      args: ['--live-screen'],
      env: sound.env,
      // Nothing to fetch: every model is in place, and the servers refuse.
      settings: {
        'models.json': {
          base_url: 'https://127.0.0.1:1/models',
          translator_hub_url: 'https://127.0.0.1:1/',
          preloadTranslator: true,
        },
      },
      prepareData: (data) => placeModels(generated, data),
      ready: () => document.querySelector('[data-mobile]'),
      what: 'start-up with --live-screen did not mount the live speech-translation screen',
    }));
  });

  after(async () => {
    await close?.();
    await sound?.stop();
    if (root) {
      await rm(root, { recursive: true, force: true });
    }
  });

  it('hears speech played into the microphone and shows its transcript and translation', async () => {
    // A Linux desktop: the device stays what it is.
    assert.equal(await page.evaluate(() => window.device), 'L');
    await page.locator('[data-picker-toggle]').click();
    await page.locator('[data-language="fr"]').click();
    await page.locator('[data-picker-toggle]').click();

    await page.waitForFunction(() => window.__olixTest.screen().listening, null, { timeout: 30000 });
    const played = sound.play(join(root, 'speech.wav'));
    // The gate hears the words before any segment is cut.
    await page.waitForFunction(() => window.__olixTest.screen().speaking, null, { timeout: 10000, polling: 'raf' });
    assert.equal(await page.evaluate(() => window.__olixTest.screen().entries.length), 0);
    await played;

    const bubble = page.locator('[data-bubble]').first();
    await bubble.locator('[data-footer]').waitFor({ timeout: 20000 });
    const entry = await page.evaluate(() => window.__olixTest.screen().entries.at(-1));
    // Cut where the speech ended (a cut by time alone takes 5 s of audio).
    assert.ok(entry.timings.samples > 16000 && entry.timings.samples < 5 * 16000, `${entry.timings.samples} samples`);
    assert.equal(await bubble.locator('[data-transcript]').innerText(), recognised);
    // Headed by what the back end detects in the transcript, and translated by
    // the generated model into the language picked.
    const detected = await page.evaluate((text) => window.__olixTest.invoke('detect_lang', { text }), recognised);
    assert.equal(
      await bubble.locator('[data-header]').innerText(),
      `${detected.lang.toUpperCase()} ${Math.round(detected.confidence * 100)}%`,
    );
    assert.ok((await bubble.locator('[data-translation]').allInnerTexts()).includes('FR\nbonjour monde'));
    const log = await page.locator('[data-log] pre').textContent();
    assert.match(log, new RegExp(`🎤 ${recognised}\n`));
    assert.match(log, /✅ Models ready\n/);
    assert.deepEqual(problems, []);
  });
});
