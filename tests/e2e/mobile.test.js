// The live speech-translation screen of the built page in a real Chromium:
// start-up is told it runs on a phone, and the listener and translation
// commands are answered in the page, since no microphone or model is here.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startPage } from './olix.js';

// Runs in the page before its scripts. The shell's OS facts are kept but say
// "android"; the page global `invoke` answers the listener's commands itself
// and passes every other one to the shell.
function onAPhoneWithAStubListener() {
  let facts;
  Object.defineProperty(window, '__olixOs', {
    configurable: true,
    get: () => facts,
    set: (value) => {
      facts = { ...value, type: 'android' };
    },
  });

  const stub = { heard: [], calls: [] };
  window.__listenerStub = stub;
  const answers = {
    init_status: () => 'ready',
    start_listener: () => 'Listening started',
    stop_listener: () => 'Stopped',
    // Five seconds gathered as soon as something was said.
    poll_speech: () => ({ speaking: false, new_seconds: stub.heard.length > 0 ? 5 : 0.1 }),
    grab_new_transcribe: () => {
      const text = stub.heard.shift() ?? '';
      return { text, samples: text ? 32000 : 0, transcribe_ms: 42 };
    },
    translate_text: ({ text, lang, confidence, samples, transcribeMs, targets }) => {
      const kept = targets.filter((target) => target !== lang);
      return {
        lang,
        confidence,
        text,
        translations: kept.map((target) => ({ lang: target, text: `<i>${target}</i> ${text}`, ms: 7 })),
        timings: {
          samples,
          audio_secs: samples / 16000,
          transcribe_ms: transcribeMs,
          detect_ms: 0,
          translations: kept.map((target) => ({ lang: target, ms: 7 })),
        },
      };
    },
  };
  let shellInvoke;
  const invoke = async (cmd, args) => {
    stub.calls.push(cmd);
    return answers[cmd] ? answers[cmd](args) : shellInvoke(cmd, args);
  };
  Object.defineProperty(window, 'invoke', {
    configurable: true,
    get: () => invoke,
    set: (value) => {
      shellInvoke = value;
    },
  });
}

const said = '<b>Hello</b>, how are you today? I hope the weather is fine.';

describe('the live speech-translation screen in the headless shell', () => {
  let page;
  let problems;
  let close;

  before(async () => {
    ({ page, problems, close } = await startPage({
      ready: () => document.querySelector('[data-mobile]'),
      initScript: onAPhoneWithAStubListener,
      what: 'start-up did not mount the live speech-translation screen',
    }));
  });

  after(async () => {
    await close?.();
  });

  it('mounts on a phone, waits for the models and starts listening', async () => {
    assert.equal(await page.evaluate(() => window.device), 'A');
    assert.equal(await page.locator('[data-empty]').innerText(), 'Tap the mic to start listening…\nTranslations will appear here.');
    await page.waitForFunction(() => window.__olixTest.screen().listening);
    assert.deepEqual(await page.locator('[data-chip]').allInnerTexts(), ['EN']);
    assert.match(await page.locator('[data-status]').getAttribute('class'), /bg-red-500 animate-pulse/);
    await page.locator('[data-stop]').waitFor();
    assert.equal(await page.locator('[data-translate-now]').evaluate((button) => getComputedStyle(button).pointerEvents), 'auto');

    // Closed at first; opened it shows the steps, newest on top.
    const log = page.locator('[data-log] pre');
    assert.equal(await log.isVisible(), false);
    await page.locator('[data-log] summary').click();
    const lines = (await log.innerText()).split('\n').map((line) => line.replace(/^\[[^\]]+\] /, ''));
    assert.deepEqual(lines.slice(0, 3), ['🎧 Listening started', '✅ Models ready', '⏳ Initializing models...']);
    assert.deepEqual(problems, []);
  });

  it('picks languages in the picker and shows their chips in table order', async () => {
    await page.locator('[data-picker-toggle]').click();
    assert.equal(await page.locator('[data-picker-toggle]').innerText(), '✕');
    assert.equal(await page.locator('[data-picker] button').count(), 70);
    assert.equal(await page.locator('[data-language="en"]').innerText(), 'EN English');
    await page.locator('[data-language="de"]').click();
    await page.locator('[data-language="fr"]').click();
    assert.match(await page.locator('[data-language="fr"]').getAttribute('class'), /bg-blue-600/);
    assert.deepEqual(await page.locator('[data-chip]').allInnerTexts(), ['EN', 'FR', 'DE']);
    await page.locator('[data-chip="en"]').click();
    assert.deepEqual(await page.locator('[data-chip]').allInnerTexts(), ['FR', 'DE']);
    await page.locator('[data-picker-toggle]').click();
    assert.equal(await page.locator('[data-picker]').count(), 0);
  });

  it('turns a segment into a bubble with its language, translations and timings, all as text', async () => {
    await page.evaluate((text) => window.__listenerStub.heard.push(text), said);
    const bubble = page.locator('[data-bubble]');
    await bubble.locator('[data-footer]').waitFor({ timeout: 10000 });

    assert.equal(await bubble.count(), 1);
    assert.equal(await bubble.getAttribute('data-side'), 'right');
    assert.equal(await bubble.locator('[data-transcript]').innerText(), said);
    // What was heard or translated is never markup.
    assert.equal(await bubble.locator('b, i:not([class])').count(), 0);
    // The language comes from the real detector.
    assert.match(await bubble.locator('[data-header]').innerText(), /^[A-Z]{2} \d{1,3}%$/);
    const lang = await page.evaluate(() => window.__olixTest.screen().entries[0].lang);
    const targets = ['de', 'fr'].filter((target) => target !== lang);
    assert.deepEqual(await bubble.locator('[data-translation]').evaluateAll((blocks) => blocks.map((block) => block.dataset.translation)), targets);
    if (targets.length > 0) {
      assert.equal(await bubble.locator('[data-translation]').first().innerText(), `${targets[0].toUpperCase()}\n<i>${targets[0]}</i> ${said}`);
    }
    assert.deepEqual(
      await bubble.locator('[data-footer] span').allInnerTexts(),
      ['2.0s', '·', 'transcribe 42ms', '·', 'detect 0ms', ...targets.flatMap((target) => ['·', `${target} 7ms`])],
    );
    assert.match(await page.locator('[data-log] pre').innerText(), /⏱ 32000 samples \(2\.0s\) \| transcribe 42ms/);
    assert.equal(await page.locator('[data-empty]').count(), 0);
    assert.deepEqual(problems, []);
  });

  it('keeps following the conversation with the log open, and wraps long log lines inside the panel', async () => {
    const conversation = page.locator('[data-conversation]');
    const distanceToEnd = () => conversation.evaluate((view) => view.scrollHeight - view.scrollTop - view.clientHeight);
    const afterNextFrame = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const heard = async (...texts) => {
      const count = await page.evaluate((more) => {
        window.__listenerStub.heard.push(...more);
        return window.__olixTest.screen().entries.length + more.length;
      }, texts);
      await page.waitForFunction(
        (n) => window.__olixTest.screen().entries.length === n && !window.__olixTest.screen().entries.some((entry) => entry.translating),
        count,
      );
      await afterNextFrame();
    };

    // Closed, a conversation longer than its view follows to the end.
    await page.locator('[data-log] summary').click();
    await heard(...[1, 2, 3, 4, 5].map((n) => `Segment ${n}: a few more words, so that the bubbles fill the view.`));
    assert.ok(await conversation.evaluate((view) => view.scrollHeight > view.clientHeight + 200));
    assert.ok((await distanceToEnd()) < 1);

    // Opened, the panel takes more room than the conversation follows within.
    await page.locator('[data-log] summary').click();
    const unbroken = 'x'.repeat(600);
    await heard(unbroken);
    assert.ok((await distanceToEnd()) < 1, `the conversation is ${await distanceToEnd()} px from its end`);

    const log = page.locator('[data-log] pre');
    assert.ok(await log.evaluate((pre) => pre.scrollWidth <= pre.clientWidth), 'the log scrolls sideways');
    assert.match(await log.innerText(), new RegExp(`🎤 ${unbroken}`));
    assert.deepEqual(problems, []);
  });

  it('stops: the listen button comes back, the dot turns grey and translate-now is inert', async () => {
    await page.locator('[data-stop]').click();
    await page.locator('[data-listen]').waitFor();
    assert.match(await page.locator('[data-status]').getAttribute('class'), /bg-gray-600/);
    assert.equal(await page.locator('[data-translate-now]').evaluate((button) => getComputedStyle(button).pointerEvents), 'none');
    assert.ok(await page.evaluate(() => window.__listenerStub.calls.includes('stop_listener')));
    assert.match((await page.locator('[data-log] pre').innerText()).split('\n')[0], /^\[[^\]]+\] ⏹ Stopped$/);
    assert.deepEqual(problems, []);
  });
});
