// Updates of the program itself. The shell keeps the update that a check
// offered, verifies its signature and replaces the executable; the page only
// decides when to ask. One check or download runs at a time in the shell.
import { Channel, invoke } from './core.js';

const withProgress = async (command, onEvent) => {
  // Progress: {event: "Started", data: {contentLength}}, {event: "Progress", data: {chunkLength}}, {event: "Finished"}.
  const channel = new Channel(onEvent);
  try {
    return await invoke(command, { onEvent: channel });
  } finally {
    channel.close();
  }
};

export class Update {
  constructor({ version, currentVersion, date, body }) {
    Object.assign(this, { version, currentVersion, date, body });
  }

  // Resolves once the new executable is in place; a restart runs it.
  downloadAndInstall(onEvent = () => {}) {
    return withProgress('plugin:updater|download_and_install', onEvent);
  }

  // Downloads and verifies only; `install` then puts it in place.
  download(onEvent = () => {}) {
    return withProgress('plugin:updater|download', onEvent);
  }

  install() {
    return invoke('plugin:updater|install', {});
  }
}

// Resolves with the offered Update, or null when nothing newer is offered.
export async function check() {
  const offered = await invoke('plugin:updater|check', {});
  return offered ? new Update(offered) : null;
}
