// Dictation on the voice shortcut. A press starts a recording; the next press
// stops it, and so does the release of a press held for HOLD_MS or more. The
// stop pastes what was said into the application that has the focus and then
// puts the clipboard's earlier text back.
import { reactive, readonly } from 'vue';
import * as clipboard from '../../shell/clipboard.js';
import { invoke } from '../../shell/core.js';
import { info } from '../../shell/log.js';

export const HOLD_MS = 500;
export const DEFAULT_MODEL = 'parakeet';
// What the back end answers instead of a transcript while no speech model is ready.
export const AUDIO_DATA_URL = 'data:audio/wav;base64,';

const SETTLE_MS = 500;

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
  log: info,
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

// context: {settings (read at every start), tray, icons (tray.js), shell};
// shell as voiceShell: {startRecording(model), stopRecording(), paste(),
// log(message), clipboard: {hasText, hasRtf, hasHtml, hasImage, hasFiles,
// readText, writeText(text), writeTextAfterRead(text)}}.
export function useVoice({ settings, tray, icons, shell = voiceShell }) {
  // recordingSince is 0 while no dictation runs, else when it began.
  const session = reactive({ recordingSince: 0 });

  function startVoice() {
    session.recordingSince = Date.now();
    quietly(tray.setIcon(icons.active));
    // A refused start goes unnoticed: the next stop ends it all the same.
    quietly(shell.startRecording(speechModel(settings)));
  }

  async function stopVoice() {
    // Cleared before the first wait: the release of a stopping press then finds no dictation.
    session.recordingSince = 0;
    try {
      const saved = await saveClipboard(shell.clipboard);
      const said = await shell.stopRecording();
      if (typeof said !== 'string' || said === '' || said.startsWith(AUDIO_DATA_URL)) {
        return;
      }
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
