import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reactive } from 'vue';
import { useMobileScreen } from '../../../ui/live/useMobileScreen.js';

const silence = { speaking: false, new_seconds: 0 };

// What translate_text answers: every target but the source, 10 ms each.
function echoTranslation({ text, lang, confidence, samples, transcribeMs, targets }) {
  const kept = targets.filter((target) => target !== lang);
  return {
    lang,
    confidence,
    text,
    translations: kept.map((target) => ({ lang: target, text: `${target}: ${text}`, ms: 10 })),
    timings: {
      samples,
      audio_secs: samples / 16000,
      transcribe_ms: transcribeMs,
      detect_ms: 0,
      translations: kept.map((target) => ({ lang: target, ms: 10 })),
    },
  };
}

// The back end as the screen sees it. Each handler is a value, a function of
// the arguments, or a list answered one element per call (the last one
// repeating); {reject} answers an error. Every call is recorded.
function backEnd(overrides = {}) {
  const calls = [];
  const handlers = {
    init_status: 'ready',
    start_listener: 'Listening started',
    stop_listener: 'Stopped',
    poll_speech: silence,
    grab_new_transcribe: { text: '', samples: 0, transcribe_ms: 0 },
    grab_transcribe: { text: 'last words', samples: 48000, transcribe_ms: 90 },
    detect_lang: { lang: 'en', confidence: 0.9, detect_ms: 4 },
    translate_text: echoTranslation,
    ...overrides,
  };
  const count = {};
  const invoke = async (cmd, args) => {
    calls.push([cmd, args]);
    let handler = handlers[cmd];
    if (Array.isArray(handler)) {
      const index = count[cmd] ?? 0;
      count[cmd] = index + 1;
      handler = handler[Math.min(index, handler.length - 1)];
    }
    const answer = await (typeof handler === 'function' ? handler(args) : handler);
    if (answer?.reject) {
      throw answer.reject;
    }
    return answer;
  };
  const named = (name) => calls.filter(([cmd]) => cmd === name);
  return { invoke, calls, named, handlers };
}

// A promise to be answered by the test: the screen's state can be looked at meanwhile.
function deferred() {
  let answer;
  const promise = new Promise((done) => (answer = done));
  return { promise, answer };
}

function screenOn(fake, state = reactive({})) {
  const frames = [];
  const screen = useMobileScreen(
    {
      invoke: fake.invoke,
      clock: () => 'T',
      nextFrame: (run) => frames.push(run),
    },
    state,
  );
  return { state, screen, frames };
}

// The log's messages without their time, oldest first.
const logged = (state) =>
  state.log
    .split('\n')
    .filter(Boolean)
    .map((line) => line.replace(/^\[T\] /, ''))
    .reverse();

const said = (text, samples = 32000) => ({ text, samples, transcribe_ms: 100 });
const cutNow = { speaking: false, new_seconds: 5 };

// Started and listening, with the first poll not yet made.
async function listening(overrides, state) {
  const fake = backEnd(overrides);
  const on = screenOn(fake, state);
  await on.screen.initListener();
  return { fake, ...on };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('mounting and the start', () => {
  it('sets the screen fields and keeps the conversation, targets and picker already held', () => {
    const entries = [{ text: 'kept' }];
    const state = reactive({ entries, selectedLangs: ['fr'], showLangPicker: true, listening: true, log: 'old' });
    screenOn(backEnd(), state);
    expect(state).toMatchObject({ listening: false, mode: 'auto', speaking: false, processing: false, log: '' });
    expect(state.entries).toEqual([{ text: 'kept' }]);
    expect(state.selectedLangs).toEqual(['fr']);
    expect(state.showLangPicker).toBe(true);

    const fresh = screenOn(backEnd()).state;
    expect([fresh.entries, fresh.selectedLangs, fresh.showLangPicker]).toEqual([[], ['en'], false]);
  });

  it('logs at once, asks the status every 2 s until ready, then starts the listener and polls', async () => {
    const fake = backEnd({ init_status: ['starting', 'loading parakeet', 'ready'] });
    const { state, screen } = screenOn(fake);
    screen.initListener();
    expect(logged(state)).toEqual(['⏳ Initializing models...']);

    await vi.advanceTimersByTimeAsync(1999);
    expect(fake.named('init_status')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.named('init_status')).toHaveLength(2);
    expect(fake.named('start_listener')).toHaveLength(0);
    expect(state.listening).toBe(false);

    await vi.advanceTimersByTimeAsync(2000);
    expect(fake.named('start_listener')).toHaveLength(1);
    expect(state.listening).toBe(true);
    expect(logged(state)).toEqual([
      '⏳ Initializing models...',
      '⏳ starting...',
      '⏳ loading parakeet...',
      '✅ Models ready',
      '🎧 Listening started',
    ]);
    expect(fake.named('poll_speech')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(900);
    expect(fake.named('poll_speech')).toHaveLength(3);
  });

  it.each([
    ['init_status', { init_status: { reject: 'poisoned lock: another task failed inside' } }],
    ['start_listener', { start_listener: { reject: 'No input device' } }],
    // An ended preparation's answer cannot change: asked once, like a refusal.
    ['init_status', { init_status: 'failed: Failed to load M2M100: HTTP 404' }, 'Failed to load M2M100: HTTP 404'],
  ])('a rejected or failed %s halts the start, logged, without polling', async (_, overrides, said) => {
    const { fake, state } = await listening(overrides);
    const reason = said ?? Object.values(overrides)[0].reject;
    expect(logged(state).at(-1)).toBe(`❌ Listener: ${reason}`);
    expect(state.listening).toBe(false);
    await vi.advanceTimersByTimeAsync(3000);
    expect(fake.named('poll_speech')).toHaveLength(0);
    expect(fake.named('init_status')).toHaveLength(1);
  });

  it('a second start while the back end listens restarts the one poll timer', async () => {
    const { fake, screen } = await listening({ start_listener: ['Listening started', 'Already listening'] });
    await screen.restartListening();
    await vi.advanceTimersByTimeAsync(900);
    expect(fake.named('start_listener')).toHaveLength(2);
    expect(fake.named('poll_speech')).toHaveLength(3);
  });
});

describe('the poll loop', () => {
  // The polls (by number, from 1) after which a segment was grabbed.
  async function cutsFor(polls) {
    const { fake, state } = await listening({ poll_speech: [...polls, silence] });
    const speaking = [];
    for (let tick = 0; tick < polls.length; tick += 1) {
      await vi.advanceTimersByTimeAsync(300);
      speaking.push(state.speaking);
    }
    const cuts = [];
    let seen = 0;
    for (const [cmd] of fake.calls) {
      seen += cmd === 'poll_speech' ? 1 : 0;
      if (cmd === 'grab_new_transcribe') {
        cuts.push(seen);
      }
    }
    return { cuts, speaking };
  }

  it.each([
    ['speech that ends with more than half a second', [{ speaking: true, new_seconds: 0.3 }, { speaking: false, new_seconds: 0.6 }], [2]],
    ['speech that ends with exactly half a second', [{ speaking: true, new_seconds: 0.3 }, { speaking: false, new_seconds: 0.5 }], []],
    ['five seconds of silence', [{ speaking: false, new_seconds: 4.9 }, { speaking: false, new_seconds: 5 }], [2]],
    ['the first poll after the start, speech already over', [{ speaking: false, new_seconds: 2 }], []],
    ['five seconds on the first poll', [cutNow], [1]],
    ['speech still going on', [{ speaking: true, new_seconds: 1 }, { speaking: true, new_seconds: 2 }], []],
  ])('%s', async (_, polls, expected) => {
    const { cuts, speaking } = await cutsFor(polls);
    expect(cuts).toEqual(expected);
    expect(speaking).toEqual(polls.map((poll) => poll.speaking));
  });

  it('ignores a rejected poll: speaking keeps its value and the next tick asks again', async () => {
    const { fake, state } = await listening({
      poll_speech: [{ speaking: true, new_seconds: 0.2 }, { reject: 'Not listening' }, { speaking: false, new_seconds: 1 }],
    });
    await vi.advanceTimersByTimeAsync(600);
    expect(state.speaking).toBe(true);
    const before = state.log;
    await vi.advanceTimersByTimeAsync(300);
    // The speech that was heard before the failed poll still ends the segment.
    expect(fake.named('grab_new_transcribe')).toHaveLength(1);
    expect(state.speaking).toBe(false);
    expect(state.log).toBe(before);
  });

  it('halts, logged, when a poll finds that the microphone went away', async () => {
    const lost = 'Stream error: The requested device is no longer available. For example, it has been unplugged.';
    const { fake, state } = await listening({ poll_speech: [silence, { reject: lost }, silence] });
    await vi.advanceTimersByTimeAsync(600);
    expect(logged(state).at(-1)).toBe(`❌ Listener: ${lost}`);
    expect(state.listening).toBe(false);
    await vi.advanceTimersByTimeAsync(900);
    expect(fake.named('poll_speech')).toHaveLength(2);
  });

  it('does not poll while a segment is processed, nor send a poll while one is unanswered', async () => {
    const grab = deferred();
    const poll = deferred();
    const { fake, state } = await listening({
      poll_speech: [cutNow, () => poll.promise, silence],
      grab_new_transcribe: () => grab.promise,
    });
    await vi.advanceTimersByTimeAsync(1200);
    expect(state.processing).toBe(true);
    expect(fake.named('poll_speech')).toHaveLength(1);
    grab.answer(said(''));
    await vi.advanceTimersByTimeAsync(1200);
    expect(state.processing).toBe(false);
    expect(fake.named('poll_speech')).toHaveLength(2);
    poll.answer(silence);
    await vi.advanceTimersByTimeAsync(300);
    expect(fake.named('poll_speech')).toHaveLength(3);
  });

  it('drops a blank transcript without a bubble or a log line', async () => {
    const { fake, state } = await listening({ poll_speech: [cutNow, silence], grab_new_transcribe: said(' \n\t ') });
    const before = state.log;
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.named('grab_new_transcribe')).toHaveLength(1);
    expect(fake.named('detect_lang')).toHaveLength(0);
    expect(state.entries).toEqual([]);
    expect(state.log).toBe(before);
    expect(state.processing).toBe(false);
  });
});

describe('a bubble', () => {
  it('goes from transcript to detection to translation, each step logged', async () => {
    const detect = deferred();
    const translate = deferred();
    const fake = backEnd({
      poll_speech: [cutNow, silence],
      grab_new_transcribe: said(' Hello there ', 24000),
      detect_lang: () => detect.promise,
      translate_text: (args) => translate.promise.then(() => echoTranslation(args)),
    });
    const { state, screen } = screenOn(fake, reactive({ selectedLangs: ['fr', 'en', 'de'] }));
    await screen.initListener();
    await vi.advanceTimersByTimeAsync(300);

    expect(state.processing).toBe(true);
    expect(state.entries).toEqual([
      {
        lang: '',
        confidence: 0,
        text: ' Hello there ',
        translations: [],
        timings: { samples: 24000, audio_secs: 1.5, transcribe_ms: 100, detect_ms: 0, translations: [] },
        side: 'right',
        translating: true,
      },
    ]);
    expect(fake.named('detect_lang')).toEqual([['detect_lang', { text: ' Hello there ' }]]);

    detect.answer({ lang: 'en', confidence: 0.874, detect_ms: 6 });
    await vi.advanceTimersByTimeAsync(0);
    expect(state.entries[0]).toMatchObject({ lang: 'en', confidence: 0.874, translating: true, side: 'right' });
    expect(state.entries[0].timings.detect_ms).toBe(6);
    expect(fake.named('translate_text')).toEqual([
      [
        'translate_text',
        { text: ' Hello there ', lang: 'en', confidence: 0.874, samples: 24000, transcribeMs: 100, targets: ['fr', 'en', 'de'] },
      ],
    ]);

    translate.answer();
    await vi.advanceTimersByTimeAsync(0);
    const [entry] = state.entries;
    expect(entry.translating).toBe(false);
    expect(entry.translations).toEqual([
      { lang: 'fr', text: 'fr:  Hello there ', ms: 10 },
      { lang: 'de', text: 'de:  Hello there ', ms: 10 },
    ]);
    // The whole timing record is the translation's, with its own detect_ms.
    expect(entry.timings.detect_ms).toBe(0);
    expect(state.processing).toBe(false);
    expect(logged(state).slice(3)).toEqual([
      '🎤  Hello there ',
      '🌐 en 87% (6ms)',
      '  → [fr] fr:  Hello there ',
      '  → [de] de:  Hello there ',
      '⏱ 24000 samples (1.5s) | transcribe 100ms | detect 0ms (en 87%) | fr 10ms | de 10ms | total 120ms',
    ]);
  });

  it('changes sides with the language and keeps at most 50, newest first', async () => {
    const langs = ['en', 'fr', 'en', 'en', 'de'];
    const texts = Array.from({ length: 51 }, (_, index) => `said ${index + 1}`);
    const { state, screen } = await listening({
      grab_transcribe: texts.map((text) => said(text)),
      detect_lang: langs.map((lang) => ({ lang, confidence: 1, detect_ms: 1 })),
    });
    for (let index = 0; index < 51; index += 1) {
      await screen.manualTranslate();
    }
    expect(state.entries).toHaveLength(50);
    expect(state.entries[0].text).toBe('said 51');
    expect(state.entries[49].text).toBe('said 2');
    const sides = state.entries.slice(-4).reverse().map(({ side }) => side);
    // said 2 to said 5: fr, en, en, de after an English bubble on the right.
    expect(sides).toEqual(['left', 'right', 'right', 'left']);
  });

  it('with no target left sends an empty list and logs no per-language piece', async () => {
    const { fake, state, screen } = await listening({ grab_transcribe: said('hi', 16000) });
    screen.toggleLang('en');
    await screen.manualTranslate();
    expect(fake.named('translate_text')[0][1].targets).toEqual([]);
    expect(state.entries[0].translations).toEqual([]);
    expect(logged(state).at(-1)).toBe('⏱ 16000 samples (1.0s) | transcribe 100ms | detect 0ms (en 90%) | total 100ms');
  });

  it('sends the targets in picking order while the chips keep table order', async () => {
    const { fake, state, screen } = await listening({ grab_transcribe: said('hi') });
    for (const code of ['en', 'de', 'fr']) {
      screen.toggleLang(code);
    }
    expect(state.selectedLangs).toEqual(['de', 'fr']);
    screen.togglePicker();
    expect(state.showLangPicker).toBe(true);
    await screen.manualTranslate();
    expect(fake.named('translate_text')[0][1].targets).toEqual(['de', 'fr']);
  });
});

describe('failures of a segment', () => {
  it.each([
    ['grab_new_transcribe', 'Not listening', 0, null],
    ['detect_lang', 'no logits', 1, { lang: '', translating: true }],
    ['translate_text', 'Empty text', 1, { lang: 'en', translating: true }],
  ])('a rejected %s is logged, leaves the entry as far as it got, and the screen goes on', async (cmd, reason, made, entry) => {
    const handlers = { ...backEnd().handlers, grab_new_transcribe: said('first words') };
    const { fake, state } = await listening({
      poll_speech: [cutNow, silence, cutNow, silence],
      grab_new_transcribe: handlers.grab_new_transcribe,
      [cmd]: [{ reject: reason }, handlers[cmd]],
    });
    await vi.advanceTimersByTimeAsync(300);
    expect(logged(state).at(-1)).toBe(`❌ ${reason}`);
    expect(state.processing).toBe(false);
    expect(state.entries).toHaveLength(made);
    if (entry) {
      expect(state.entries[0]).toMatchObject(entry);
    }
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.named('grab_new_transcribe')).toHaveLength(2);
    expect(state.entries[0]).toMatchObject({ lang: 'en', translating: false });
  });

  it('translate-now on silence logs the back end text; it is inert while not listening or processing', async () => {
    const fake = backEnd({ grab_transcribe: { reject: 'No speech detected' } });
    const { state, screen } = screenOn(fake);
    await screen.manualTranslate();
    expect(fake.named('grab_transcribe')).toHaveLength(0);

    await screen.initListener();
    await screen.manualTranslate();
    expect(fake.named('grab_transcribe')).toEqual([['grab_transcribe', { seconds: 3 }]]);
    expect(logged(state).at(-1)).toBe('❌ No speech detected');

    state.processing = true;
    await screen.manualTranslate();
    expect(fake.named('grab_transcribe')).toHaveLength(1);
  });
});

describe('stopping', () => {
  it.each([
    ['answers', 'Stopped'],
    ['is rejected', { reject: 'poisoned lock: another task failed inside' }],
  ])('stops the polling and shows itself stopped when stop_listener %s', async (_, answer) => {
    const { fake, state, screen } = await listening({ poll_speech: { speaking: true, new_seconds: 1 }, stop_listener: answer });
    await vi.advanceTimersByTimeAsync(300);
    expect(state.speaking).toBe(true);
    await screen.stopListening();
    expect(state).toMatchObject({ mode: 'stopped', listening: false, speaking: false });
    expect(logged(state).at(-1)).toBe('⏹ Stopped');
    expect(fake.named('stop_listener')).toHaveLength(1);
    const polls = fake.named('poll_speech').length;
    await vi.advanceTimersByTimeAsync(3000);
    expect(fake.named('poll_speech')).toHaveLength(polls);
  });

  it('lets a segment under way finish; a poll answered after the stop changes nothing', async () => {
    const grab = deferred();
    const { state, screen } = await listening({ poll_speech: [cutNow], grab_new_transcribe: () => grab.promise });
    await vi.advanceTimersByTimeAsync(300);
    await screen.stopListening();
    expect(state.processing).toBe(true);
    grab.answer(said('late words'));
    await vi.advanceTimersByTimeAsync(0);
    expect(state.processing).toBe(false);
    expect(state.entries[0]).toMatchObject({ text: 'late words', translating: false });

    const poll = deferred();
    const second = await listening({ poll_speech: () => poll.promise });
    await vi.advanceTimersByTimeAsync(300);
    await second.screen.stopListening();
    poll.answer({ speaking: true, new_seconds: 6 });
    await vi.advanceTimersByTimeAsync(0);
    expect(second.state.speaking).toBe(false);
    expect(second.fake.named('grab_new_transcribe')).toHaveLength(0);
  });

  it('a start still waiting for the models when stop is pressed does not open the listener', async () => {
    const { fake, state, screen } = await listening({ init_status: ['ready', 'loading parakeet', 'ready'] });
    // A second press of listen while the first start was still waiting.
    const second = screen.restartListening();
    await vi.advanceTimersByTimeAsync(0);
    await screen.stopListening();
    await vi.advanceTimersByTimeAsync(2000);
    await second;
    expect(fake.named('start_listener')).toHaveLength(1);
    expect(state.listening).toBe(false);
  });

  it('listens again after a restart: the status is asked again and polling resumes', async () => {
    const { fake, state, screen } = await listening({ poll_speech: [silence, cutNow, silence], grab_new_transcribe: said('again') });
    await screen.stopListening();
    await screen.restartListening();
    expect(state).toMatchObject({ mode: 'auto', listening: true });
    expect(fake.named('init_status')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(600);
    expect(state.entries[0].text).toBe('again');
  });
});

describe('following the conversation', () => {
  const view = (scrollTop) => ({ scrollHeight: 1000, clientHeight: 400, scrollTop });

  it.each([
    ['within 80 px of the end', 521, true],
    ['scrolled back 80 px', 520, false],
  ])('%s: scrolls to the end on the next frame: %s', async (_, scrollTop, follows) => {
    const fake = backEnd({ grab_transcribe: said('hi') });
    const { screen, frames } = screenOn(fake);
    const element = view(scrollTop);
    screen.setConversationView(element);
    await screen.initListener();
    await screen.manualTranslate();
    // One scroll for each of the entry, its detection and its translation.
    expect(frames).toHaveLength(follows ? 3 : 0);
    expect(element.scrollTop).toBe(scrollTop);
    frames.forEach((run) => run());
    expect(element.scrollTop).toBe(follows ? 1000 : scrollTop);
  });
});
