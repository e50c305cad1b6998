// The search box of the main bar. The keys move the focus into it and out
// of it, a card that takes the highlight takes the focus from it, and while
// it has none the highlighted card shows its toolbar.
import { readonly, ref, shallowRef } from 'vue';

// Under this key in the desktop app, for its components to inject.
export const searchBoxKey = Symbol('search box');

export function useSearchBox() {
  const input = shallowRef();
  // 'ON' while the box has the focus, as at the start; 'OFF' after it lost it.
  const status = ref('ON');

  return {
    status: readonly(status),
    // Called once with the rendered box.
    attach(element) {
      input.value = element;
      element.addEventListener('focus', () => (status.value = 'ON'));
      element.addEventListener('blur', () => (status.value = 'OFF'));
    },
    focus: () => input.value?.focus(),
    leave: () => input.value?.blur(),
  };
}
