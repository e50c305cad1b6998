// Dictation on the voice shortcut. A press starts a recording; the next press
// stops it, and so does the release of a press held for HOLD_MS or more. The
// stop pastes what was said into the application that has the focus and then
// puts the clipboard's earlier text back. A stop that brings no transcript
// because the speech model is not there says why, in the log and the tray.
import { reactive, readonly } from 'vue';
import * as clipboard from '../../shell/clipboard.js';
import { invoke } from '../../shell/core.js';
import { FAILED_STATUS, READY_STATUS } from '../../answerTexts.js';
import { info, warn } from '../../shell/log.js';

export const HOLD_MS = 500;
export const DEFAULT_MODEL = 'parakeet';
// What the back end answers instead of a transcript while no speech model is ready.
export const AUDIO_DATA_URL = 'data:audio/wav;base64,';

const SETTLE_MS = 500;
const README_SECTION = '(README, "Speech models")';

// Why a stop brought no transcript, from what init_status answered (null when
// it was refused); null when nothing is amiss: the model is ready and heard
// nothing. `audio` tells that the stop answered the recording as audio.
export function dictationProblem(status, { audio, model }) {
  if (typeof status !== 'string') {
    return `Dictation needs the speech model ${README_SECTION}`;
  }
  if (status.startsWith(FAILED_STATUS)) {
    return `Dictation needs the speech model: ${status.slice(FAILED_STATUS.length)} ${README_SECTION}`;
  }
  if (status !== READY_STATUS) {
    return `Dictation needs the speech model: still ${status} ${README_SECTION}`;
  }
  if (audio && model !== DEFAULT_MODEL) {
    return `Dictation transcribes only with the speech model "${DEFAULT_MODEL}", not "${model}" (setting voice_model)`;
  }
  return null;
}

export const speechModel = (settings) =>
  typeof settings?.voice_model === 'string' && settings.voice_model !== '' ? settings.voice_model : DEFAULT_MODEL;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const quietly = (promise) => Promise.resolve(promise).catch(() => {});

// The clipboard's text as it was before the paste, or null when there is
// nothing to restore: no text at all, or more than plain text, which a text
// write would lose.
async function saveClipboard(clipboard) {
  try {
    if (!(await clipboard.hasText())) {
      return null;
    }
    const [rtf, html, image, files] = await Promise.all([
      clipboard.hasRtf(),
      clipboard.hasHtml(),
      clipboard.hasImage(),
      clipboard.hasFiles(),
    ]);
    if (rtf || html || image || files) {
      return null;
    }
    return await clipboard.readText();
  } catch {
    // Unsure what is there: better not to restore than to replace it with less.
    return null;
  }
}

// What dictation asks of the shell.
export const voiceShell = {
  startRecording: (model) => invoke('start_recording', { model }),
  stopRecording: () => invoke('stop_recording', {}),
  paste: () => invoke('olixa', {}),
  initStatus: () => invoke('init_status', {}),
  log: info,
  warn,
  clipboard: {
    hasText: () => clipboard.hasText(),
    hasRtf: () => clipboard.hasRtf(),
    hasHtml: () => clipboard.hasHtml(),
    hasImage: () => clipboard.hasImage(),
    hasFiles: () => clipboard.hasFiles(),
    readText: () => clipboard.readText(),
    writeText: (text) => clipboard.writeText(text),
    // The shell replaces the pasted text only once the target has read it.
    writeTextAfterRead: (text) => invoke('plugin:clipboard|write_text', { text, afterRead: true }),
  },
};

// context: {settings (read at every start), tray, icons (tray.js),
// tellTray(source, text or null) (useTray's tooltip), shell}; shell as
// voiceShell: {startRecording(model), stopRecording(), paste(), initStatus(),
// log(message), warn(message), clipboard: {hasText, hasRtf, hasHtml,
// hasImage, hasFiles, readText, writeText(text), writeTextAfterRead(text)}}.
export function useVoice({ settings, tray, icons, tellTray = () => {}, shell = voiceShell }) {
  // recordingSince is 0 while no dictation runs, else when it began.
  const session = reactive({ recordingSince: 0 });

  // The model of the running dictation, as it was asked for at its start.
  let model = DEFAULT_MODEL;

  function startVoice() {
    session.recordingSince = Date.now();
    quietly(tray.setIcon(icons.active));
    model = speechModel(settings);
    // A refused start goes unnoticed: the next stop ends it all the same.
    quietly(shell.startRecording(model));
  }

  // Once for this dictation: what the back end answers about its models says why.
  async function tellWhyNoTranscript(audio) {
    let status = null;
    try {
      status = await shell.initStatus();
    } catch {
      // Said without the reason, then.
    }
    const problem = dictationProblem(status, { audio, model });
    if (problem !== null) {
      quietly(shell.warn(problem));
    }
    tellTray('dictation', problem);
  }

  async function stopVoice() {
    // Cleared before the first wait: the release of a stopping press then finds no dictation.
    session.recordingSince = 0;
    try {
      const saved = await saveClipboard(shell.clipboard);
      const said = await shell.stopRecording();
      if (typeof said !== 'string') {
        return;
      }
      if (said === '' || said.startsWith(AUDIO_DATA_URL)) {
        await tellWhyNoTranscript(said !== '');
        return;
      }
      tellTray('dictation', null);
      await shell.clipboard.writeText(said);
      await shell.paste();
      if (saved !== null) {
        // Waits until the target has read the pasted text before taking it away.
        await shell.clipboard.writeTextAfterRead(saved);
      }
      await sleep(SETTLE_MS);
    } catch {
      // A refused stop or a failed paste ends the dictation without a word.
    } finally {
      await quietly(tray.setIcon(icons.idle));
    }
  }

  function handleShortcut(event) {
    const state = event?.state;
    quietly(shell.log(`Voice shortcut: state=${state} recording=${session.recordingSince}`));
    if (state === 'Pressed') {
      return session.recordingSince !== 0 ? stopVoice() : startVoice();
    }
    if (state === 'Released' && session.recordingSince !== 0 && Date.now() - session.recordingSince >= HOLD_MS) {
      return stopVoice();
    }
  }

  return {
    session: readonly(session),
    // Whether a dictation runs now.
    recording: () => session.recordingSince !== 0,
    startVoice,
    stopVoice,
    handleShortcut,
  };
}
