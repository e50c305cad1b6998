// The live screen's half of the start-up: starts the listener and mounts the
// speech-translation screen.
import MobileScreen from './MobileScreen.vue';
import { mobileScreenKey, useMobileScreen } from './useMobileScreen.js';

// mount(component, provided) and showToTests(parts) as the page's start-up
// hands them on (startup.js).
export function startLive({ mount, showToTests }) {
  // Through the page global, read at each call.
  const phone = useMobileScreen({ invoke: (cmd, args) => globalThis.invoke(cmd, args) });
  // Not awaited: the first log line is there before the first paint.
  phone.initListener();
  mount(MobileScreen, [[mobileScreenKey, phone]]);
  showToTests({ screen: () => phone.state });
}
