// Trailing edge: each call cancels the pending run and schedules a new one
// `wait` ms later, with that call's arguments.
export function debounce(fn, wait, timers = globalThis) {
  let timer;
  return (...args) => {
    timers.clearTimeout(timer);
    timer = timers.setTimeout(() => {
      timer = undefined;
      fn(...args);
    }, wait);
  };
}
