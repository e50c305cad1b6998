// Trailing edge: each call cancels the pending run and schedules a new one
// `wait` ms later, with that call's arguments. flush() makes a pending run
// happen now (and answers what it answers); without one it does nothing.
export function debounce(fn, wait, timers = globalThis) {
  let timer;
  let pending;
  const debounced = (...args) => {
    timers.clearTimeout(timer);
    pending = args;
    timer = timers.setTimeout(() => debounced.flush(), wait);
  };
  debounced.flush = () => {
    if (!pending) {
      return undefined;
    }
    const args = pending;
    timers.clearTimeout(timer);
    timer = undefined;
    pending = undefined;
    return fn(...args);
  };
  return debounced;
}
