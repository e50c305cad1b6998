// The desktop screen's own state: the search box and whether it has the focus.
import { watch } from 'vue';

export function setUpDesktopState(state) {
  Object.assign(state, { input: undefined, status: 'ON' });

  // The search box reports its focus once it is rendered.
  watch(
    () => state.input,
    (input) => {
      input?.addEventListener('focus', () => (state.status = 'ON'));
      input?.addEventListener('blur', () => (state.status = 'OFF'));
    },
  );
}
