// How long ago an entry was last captured, in the largest whole unit.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const WEEK = 7 * DAY;
const MONTH = 30 * DAY;
const YEAR = 365 * DAY;

const units = [
  [HOUR, MINUTE, 'm'],
  [DAY, HOUR, 'h'],
  [WEEK, DAY, 'd'],
  [MONTH, WEEK, 'w'],
  [YEAR, MONTH, 'mo'],
  [Infinity, YEAR, 'y'],
];

// A time in the future or one that is no time at all reads as "now".
export function formatAge(time, now = Date.now()) {
  const age = Number(now) - Number(time);
  if (!(age >= MINUTE)) {
    return 'now';
  }
  const [, size, letter] = units.find(([below]) => age < below);
  return `${Math.floor(age / size)}${letter}`;
}
