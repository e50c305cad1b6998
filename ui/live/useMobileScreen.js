// The live screen's behaviour: waits for the models, runs the back end's
// listener, cuts what it hears into segments and turns each one into a bubble
// with its language and translations. Everything it shows lives in its
// state, which the rest of the page only reads.
import { reactive, readonly } from 'vue';
import { FAILED_STATUS, READY_STATUS, STREAM_ERROR } from '../answerTexts.js';
import { addFront, newEntry } from './entries.js';
import { DEFAULT_TARGETS, toggleIn } from './languages.js';
import { detectionLine, errorText, prependLine, timingSummary, translationLine } from './logLines.js';
import { translateNowInert } from './look.js';
import { POLL_MS, STATUS_MS, segmentEnds } from './segments.js';
import { createSideChooser } from './sides.js';

// Under this key in the phone app, for its components to inject.
export const mobileScreenKey = Symbol('mobile screen');

// Within this many pixels of its end the conversation follows new content.
const FOLLOW_PX = 80;
const MANUAL_SECONDS = 3;


const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const isBlank = (text) => (text ?? '').trim() === '';

// invoke(cmd, args): the page's command call. clock(): the local time of day
// for the log. nextFrame(run): runs after the next layout. state: where the
// screen keeps what it shows, a new object unless one is given (a test looks
// into its own); a conversation, targets and picker it holds already stay.
export function useMobileScreen(
  {
    invoke,
    clock = () => new Date().toLocaleTimeString(),
    nextFrame = (run) => globalThis.requestAnimationFrame(run),
  },
  state = reactive({}),
) {
  Object.assign(state, {
    listening: false,
    mode: 'auto',
    speaking: false,
    processing: false,
    entries: state.entries ?? [],
    selectedLangs: state.selectedLangs ?? [...DEFAULT_TARGETS],
    showLangPicker: state.showLangPicker ?? false,
    log: '',
  });

  let pollTimer;
  let wasSpeaking = false;
  let conversationView = null;
  const chooseSide = createSideChooser();
  // A stop or restart makes the answers still under way stale: a poll answered
  // late must not light the dot again, nor a start finished late reopen the microphone.
  let pollRun = 0;
  let startRun = 0;
  let pollUnanswered = false;

  function logLine(message) {
    state.log = prependLine(state.log, clock(), message);
  }

  function nearBottom() {
    const view = conversationView;
    return !view || view.scrollHeight - view.scrollTop - view.clientHeight < FOLLOW_PX;
  }

  function scrollToBottom() {
    if (conversationView) {
      nextFrame(() => {
        if (conversationView) {
          conversationView.scrollTop = conversationView.scrollHeight;
        }
      });
    }
  }

  // The conversation's own height changes too: the log panel opens, or its
  // text grows, and takes the room below. A view that was at its end before
  // stays there, or the next change would find it farther away than it follows.
  let viewHeight = 0;
  let resizeWatch;

  function keepEnd() {
    const view = conversationView;
    if (!view) {
      return;
    }
    const before = viewHeight;
    viewHeight = view.clientHeight;
    if (view.scrollHeight - view.scrollTop - before < FOLLOW_PX) {
      view.scrollTop = view.scrollHeight;
    }
  }

  function setConversationView(element) {
    resizeWatch?.disconnect();
    resizeWatch = undefined;
    conversationView = element ?? null;
    viewHeight = conversationView?.clientHeight ?? 0;
    if (conversationView && globalThis.ResizeObserver) {
      resizeWatch = new globalThis.ResizeObserver(keepEnd);
      resizeWatch.observe(conversationView);
    }
  }

  // A reader who has scrolled back is not moved.
  function following(change) {
    const near = nearBottom();
    const result = change();
    if (near) {
      scrollToBottom();
    }
    return result;
  }

  const newestSide = (lang) => chooseSide(lang, state.entries[0]);

  function addEntry(text, samples, transcribeMs) {
    return following(() => {
      addFront(state.entries, newEntry(text, samples, transcribeMs, state.entries[0]));
      logLine(`🎤 ${text}`);
      // The reactive one, so that later changes show.
      return state.entries[0];
    });
  }

  function applyDetection(entry, detection) {
    following(() => {
      entry.lang = detection.lang;
      entry.confidence = detection.confidence;
      entry.timings.detect_ms = detection.detect_ms;
      entry.side = newestSide(detection.lang);
      logLine(detectionLine(detection));
    });
  }

  function applyTranslation(entry, translation) {
    following(() => {
      Object.assign(entry, {
        lang: translation.lang,
        confidence: translation.confidence,
        translations: translation.translations,
        timings: translation.timings,
        translating: false,
      });
      entry.side = newestSide(translation.lang);
      for (const one of translation.translations) {
        logLine(translationLine(one));
      }
      logTimings(entry);
    });
  }

  function logTimings(entry) {
    logLine(timingSummary(entry));
  }

  async function initListener() {
    const run = startRun;
    logLine('⏳ Initializing models...');
    try {
      let status = await invoke('init_status', {});
      while (status !== READY_STATUS) {
        // The preparation has ended without its models: asking again would
        // only hear the same, so the start halts as if refused.
        if (status.startsWith(FAILED_STATUS)) {
          throw new Error(status.slice(FAILED_STATUS.length));
        }
        logLine(`⏳ ${status}...`);
        await sleep(STATUS_MS);
        status = await invoke('init_status', {});
      }
      logLine('✅ Models ready');
      // Stopped while this start was under way: the stop stands, and the
      // microphone is not opened behind the user's back.
      if (run !== startRun) {
        return;
      }
      await invoke('start_listener', {});
      if (run !== startRun) {
        return;
      }
      state.listening = true;
      logLine('🎧 Listening started');
      startPolling();
    } catch (error) {
      logLine(`❌ Listener: ${errorText(error)}`);
    }
  }

  function startPolling() {
    clearInterval(pollTimer);
    pollRun += 1;
    wasSpeaking = false;
    pollTimer = setInterval(pollSpeech, POLL_MS);
  }

  const mayPoll = () => state.mode === 'auto' && state.listening && !state.processing;

  async function pollSpeech() {
    // One poll at a time: ticks do not pile up behind a slow answer.
    if (!mayPoll() || pollUnanswered) {
      return;
    }
    const run = pollRun;
    let poll;
    pollUnanswered = true;
    try {
      poll = await invoke('poll_speech', {});
    } catch (error) {
      // The microphone went away: the screen halts as after a refused start,
      // and the listen button starts over. Any other refusal (no listener
      // for a moment, say) is asked again at the next tick.
      const text = errorText(error);
      if (run === pollRun && text.startsWith(STREAM_ERROR)) {
        clearInterval(pollTimer);
        pollTimer = undefined;
        pollRun += 1;
        state.listening = false;
        state.speaking = false;
        logLine(`❌ Listener: ${text}`);
      }
      return;
    } finally {
      pollUnanswered = false;
    }
    // Stopped, restarted or taken by a manual segment meanwhile.
    if (run !== pollRun || !mayPoll()) {
      return;
    }
    state.speaking = poll.speaking;
    if (segmentEnds(wasSpeaking, poll)) {
      await processSpeech();
    }
    if (run === pollRun) {
      wasSpeaking = poll.speaking;
    }
  }

  async function segment(grab) {
    state.processing = true;
    try {
      const heard = await grab();
      if (isBlank(heard.text)) {
        return;
      }
      const { text, samples, transcribe_ms: transcribeMs } = heard;
      const entry = addEntry(text, samples, transcribeMs);
      const detection = await invoke('detect_lang', { text });
      applyDetection(entry, detection);
      const translation = await invoke('translate_text', {
        text,
        lang: detection.lang,
        confidence: detection.confidence,
        samples,
        transcribeMs,
        targets: [...state.selectedLangs],
      });
      applyTranslation(entry, translation);
    } catch (error) {
      // The entry, if made, stays as far as it got.
      logLine(`❌ ${errorText(error)}`);
    } finally {
      state.processing = false;
    }
  }

  const processSpeech = () => segment(() => invoke('grab_new_transcribe', {}));

  // The last seconds again, whether grabbed before or not.
  async function manualTranslate() {
    if (translateNowInert(state)) {
      return;
    }
    await segment(() => invoke('grab_transcribe', { seconds: MANUAL_SECONDS }));
  }

  // A segment under way runs to its end.
  async function stopListening() {
    state.mode = 'stopped';
    clearInterval(pollTimer);
    pollTimer = undefined;
    pollRun += 1;
    startRun += 1;
    const stopped = (async () => invoke('stop_listener', {}))().catch(() => {});
    state.listening = false;
    state.speaking = false;
    logLine('⏹ Stopped');
    await stopped;
  }

  async function restartListening() {
    state.mode = 'auto';
    await initListener();
  }

  return {
    state: readonly(state),
    initListener,
    restartListening,
    stopListening,
    manualTranslate,
    pollSpeech,
    toggleLang: (code) => toggleIn(state.selectedLangs, code),
    togglePicker: () => (state.showLangPicker = !state.showLangPicker),
    setConversationView,
  };
}
