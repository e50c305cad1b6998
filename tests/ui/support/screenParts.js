// Parts of the desktop screen (ui/strip/composables/) over one state object, for
// the units that use them: their refs are the state's fields, so a test sets
// and checks them on the state as the screen shows them.
import { toRef } from 'vue';

// useHistory: `ref` holds the strip element, `refresh` counts the reloads
// and `givenBack` the times the file was asked to give space back.

export function historyOver(state) {
  const field = (name) => toRef(state, name);
  return {
    search: field('search'),
    tag: field('tag'),
    h: field('h'),
    offset: field('offset'),
    applications: field('applications'),
    list: field('list'),
    count: field('count'),
    pageSize: field('pageSize'),
    strip: field('ref'),
    refresh: () => {
      state.refresh += 1;
    },
    giveBackSpace: () => {
      state.givenBack = (state.givenBack ?? 0) + 1;
    },
  };
}

// useSearchBox, with the box in `input`.
export function searchBoxOver(state) {
  return {
    status: toRef(state, 'status'),
    focus: () => state.input?.focus(),
    leave: () => state.input?.blur(),
  };
}
