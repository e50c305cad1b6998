// Runs once when the page loads: publishes the page globals, then either
// mounts the live speech-translation screen (on a phone, or when the shell
// says so), or docks the window above the taskbar, sets up the tray and
// mounts the desktop screen. Each part of a screen is a composable
// (composables/) that owns its state; they are made here, once, in the order
// their work must start, and handed to the screen's components to inject.
import { createApp, readonly, watch } from 'vue';
import DesktopScreen from './strip/DesktopScreen.vue';
import MobileScreen from './live/MobileScreen.vue';
import { feedbackAddress } from './config.js';
import { feedbackLink } from './feedback.js';
import { useCaptureCue } from './strip/composables/useCaptureCue.js';
import { useDock } from './strip/composables/useDock.js';
import { entryActionsKey, useEntryActions } from './strip/composables/useEntryActions.js';
import { historyKey, useHistory } from './strip/composables/useHistory.js';
import { useKeys } from './strip/composables/useKeys.js';
import { mobileScreenKey, useMobileScreen } from './live/useMobileScreen.js';
import { searchBoxKey, useSearchBox } from './strip/composables/useSearchBox.js';
import { settingsKey, useSettings } from './strip/composables/useSettings.js';
import { useSettingsHold } from './strip/composables/useSettingsHold.js';
import { useTray } from './strip/composables/useTray.js';
import { useVoice } from './strip/composables/useVoice.js';
import { startDesktopServices } from './strip/services.js';
import { startupStep } from './startupStep.js';
import { desktopView } from './testHook.js';
import { getVersion } from './shell/app.js';
import * as autostart from './shell/autostart.js';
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

  const host = (await startupStep('reading the host name', () => os.hostname())) ?? '';
  const identifier = [host, os.type(), os.arch(), os.version()].join('|');
  const version = (await startupStep('reading the version', getVersion)) ?? '';
  Object.assign(window, {
    identifier,
    version,
    feedback: feedbackLink(feedbackAddress, version, identifier),
    device: deviceLetters[os.type()],
  });
  quietly(info(`Olix v${version} on ${window.device} (${identifier})`));

  // A phone's, or any system's when its command line asks for it.
  if (window.device === 'A' || window.device === 'I' || os.liveScreen()) {
    // Through the page global, read at each call.
    const phone = useMobileScreen({ invoke: (cmd, args) => globalThis.invoke(cmd, args) });
    // Not awaited: the first log line is there before the first paint.
    phone.initListener();
    mount(MobileScreen, [[mobileScreenKey, phone]]);
    showToTests({ screen: () => phone.state });
    return;
  }

  const settings = useSettings();
  const hold = useSettingsHold(settings);
  // The screen's history does not exist yet; a show takes the newest once it
  // does. A hidden web view runs the page's timers late, so the copies made
  // meanwhile may still wait for their page query.
  let history;
  let mounted = false;
  const dock = await useDock({
    animation: () => settings.animation !== false,
    beforeShow: async () => history?.latest(),
  });

  const tray = await useTray({
    settings,
    dock,
    openSettings: () => {
      // The menu exists a moment before the screen that shows the settings.
      if (mounted) {
        hold.openOverShow();
      }
    },
  });

  // Its shortcut is bound with the desktop services; it keeps the capture silent.
  const voice = useVoice({ settings, tray: tray.tray, icons: tray.icons });
  useCaptureCue({ settings, tray, recording: voice.recording });
  document.addEventListener('contextmenu', (event) => event.preventDefault());

  history = useHistory({ settings });
  const searchBox = useSearchBox();
  const actions = useEntryActions({ settings, hold, history, searchBox });
  useKeys({ settings, history, searchBox, actions });
  mount(DesktopScreen, [
    [settingsKey, settings],
    [historyKey, history],
    [searchBoxKey, searchBox],
    [entryActionsKey, actions],
  ]);
  mounted = true;
  const shown = desktopView({ history, status: searchBox.status });
  showToTests({ screen: () => readonly(shown), settings: () => settings, refresh: history.refresh });

  watch(
    () => settings.autoStart,
    (on) => quietly(on ? autostart.enable() : autostart.disable()),
  );
  tray.tellProblem(history.problem);

  await startupStep('the desktop services', () =>
    startDesktopServices({ settings, dock, voice }),
  );
}
