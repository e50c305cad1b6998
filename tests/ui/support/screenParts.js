// The history part of the desktop screen (ui/composables/useHistory.js) over
// one state object, for the units that use it: its refs are the state's
// fields, so a test sets and checks them on the state as the screen shows
// them. `ref` holds the strip element and `refresh` counts the reloads.
import { toRef } from 'vue';

export function historyOver(state) {
  const field = (name) => toRef(state, name);
  return {
    search: field('search'),
    tag: field('tag'),
    h: field('h'),
    offset: field('offset'),
    applications: field('applications'),
    list: field('list'),
    strip: field('ref'),
    refresh: () => {
      state.refresh += 1;
    },
  };
}
