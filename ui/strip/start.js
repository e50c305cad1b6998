// The strip's half of the start-up, from its settings on: docks the window
// above the taskbar, sets up the tray and mounts the desktop screen. Each part
// of the screen is a composable (composables/) that owns its state; they are
// made here, once, in the order their work must start, and handed to the
// screen's components to inject.
import { readonly, watch } from 'vue';
import DesktopScreen from './DesktopScreen.vue';
import { useCaptureCue } from './composables/useCaptureCue.js';
import { useDock } from './composables/useDock.js';
import { entryActionsKey, useEntryActions } from './composables/useEntryActions.js';
import { historyKey, useHistory } from './composables/useHistory.js';
import { useKeys } from './composables/useKeys.js';
import { searchBoxKey, useSearchBox } from './composables/useSearchBox.js';
import { settingsKey, useSettings } from './composables/useSettings.js';
import { shortcutNoticesKey, useShortcutNotices } from './composables/useShortcutNotices.js';
import { useSettingsHold } from './composables/useSettingsHold.js';
import { useTray } from './composables/useTray.js';
import { useVoice } from './composables/useVoice.js';
import { startDesktopServices } from './services.js';
import { startupStep } from '../startupStep.js';
import { desktopView } from '../testHook.js';
import * as autostart from '../shell/autostart.js';
import { onKeyboardGrab } from '../shell/window.js';

const quietly = (promise) => promise.catch(() => {});

// mount(component, provided) and showToTests(parts) as the page's start-up
// hands them on (startup.js); facts settles once the page's globals of the
// system and the version are there.
export async function startStrip({ mount, showToTests, facts = Promise.resolve() }) {
  const settings = useSettings();
  const hold = useSettingsHold(settings);
  // The history first: its file and the clipboard's monitor need no window,
  // and a copy made before the monitor watches may be gone. A show takes the
  // newest history: a hidden web view runs the page's timers late, so the
  // copies made meanwhile may still wait for their page query.
  const history = useHistory({ settings });
  // Every capture sounds from the first; the tray flashes once it is made.
  let tray;
  let voice;
  useCaptureCue({
    settings,
    tray: { flash: async () => tray?.flash() },
    recording: () => voice?.recording() ?? false,
    prepareAfter: history.started,
  });
  let mounted = false;
  const dock = await useDock({
    animation: () => settings.animation !== false,
    beforeShow: async () => history.latest(),
  });

  tray = await useTray({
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
  voice = useVoice({ settings, tray: tray.tray, icons: tray.icons, tellTray: tray.tell });
  const notices = useShortcutNotices({ tellTray: tray.tell });
  document.addEventListener('contextmenu', (event) => event.preventDefault());

  const searchBox = useSearchBox();
  const actions = useEntryActions({ settings, hold, history, searchBox });
  useKeys({ settings, history, searchBox, actions, keyboardGrabs: onKeyboardGrab });
  await facts;
  mount(DesktopScreen, [
    [settingsKey, settings],
    [historyKey, history],
    [searchBoxKey, searchBox],
    [entryActionsKey, actions],
    [shortcutNoticesKey, notices],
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
    startDesktopServices({ settings, dock, voice, notices }),
  );
}
