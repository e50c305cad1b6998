// Runs once when the page loads: publishes the page globals, then starts
// either the live speech-translation screen (live/start.js; on a phone, or
// when the shell says so) or the strip (strip/start.js).
import { createApp } from 'vue';
import { startLive } from './live/start.js';
import { feedbackAddress } from './config.js';
import { feedbackLink } from './feedback.js';
import { startupStep } from './startupStep.js';
import { startStrip } from './strip/start.js';
import { getVersion } from './shell/app.js';
import { invoke } from './shell/index.js';
import { info } from './shell/log.js';
import { openUrl } from './shell/opener.js';
import * as os from './shell/os.js';

export const deviceLetters = { android: 'A', ios: 'I', windows: 'W', macos: 'M', linux: 'L' };

const quietly = (promise) => promise.catch(() => {});

// provided: [key, value] pairs for the screen's components to inject.
function mount(component, provided) {
  const app = createApp(component);
  for (const [key, value] of provided) {
    app.provide(key, value);
  }
  app.mount('#app');
}

// showToTests(parts) hands the mounted screen to the browser tests' hook
// (testHook.js); without the hook it does nothing.
export async function bootstrap({ showToTests = () => {} } = {}) {
  window.open = (url) => openUrl(url);
  window.invoke = invoke;
  window.device = deviceLetters[os.type()];

  // Asked for together; the strip's history starts meanwhile.
  const facts = Promise.all([
    startupStep('reading the host name', () => os.hostname()),
    startupStep('reading the version', getVersion),
  ]).then(([host, version = '']) => {
    const identifier = [host ?? '', os.type(), os.arch(), os.version()].join('|');
    Object.assign(window, { identifier, version, feedback: feedbackLink(feedbackAddress, version, identifier) });
    quietly(info(`Olix v${version} on ${window.device} (${identifier})`));
  });

  // A phone's, or any system's when its command line asks for it.
  if (window.device === 'A' || window.device === 'I' || os.liveScreen()) {
    await facts;
    startLive({ mount, showToTests });
    return;
  }

  await startStrip({ mount, showToTests, facts });
}
