#!/usr/bin/env bash
# The start of two builds beside the engine's floor, interleaved: one run of
# each in turn, ROUNDS times, every run on a display of its own; then the
# median of each. A later start (`again`, the default) or a fresh profile.
#
#   bench/start_rounds.sh BEFORE_OLIX AFTER_OLIX [rounds] [again|fresh] [cpus]
#
# cpus (say 0,1) runs everything under `taskset -c`. Needs build/bench/.
set -euo pipefail

before=$1
after=$2
rounds=${3:-3}
kind=${4:-again}
cpus=${5:-}
here=$(cd "$(dirname "$0")/.." && pwd)
bench=$here/build/bench
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

olix() {  # name binary round
  OLIX_BINARY=$2 "${pin[@]}" "$here/scripts/with-display.sh" \
    "$bench/bench_footprint" 10 2 3 2 "$kind" >"$out/$1.$3" 2>&1 || true
}
# The floor in a home of its own as Olix has, new for a fresh start and used
# once before for a later one.
floor_in() {  # home output
  mkdir -p "$1"
  HOME=$1 XDG_DATA_HOME=$1/data XDG_STATE_HOME=$1/state XDG_CONFIG_HOME=$1/config \
    XDG_CACHE_HOME=$1/cache "${pin[@]}" "$here/scripts/with-display.sh" \
    "$bench/bench_engine_floor" 1 >"$2" 2>&1 || true
}
floor() {  # round
  if [ "$kind" = again ]; then
    floor_in "$out/home.$1" /dev/null
  fi
  floor_in "$out/home.$1" "$out/floor.$1"
}
# Each round in another order, and a pause after each run for the processes
# of the one before to be gone: none of the three always comes first.
runs=("olix before $before" "olix after $after" "floor")
for round in $(seq "$rounds"); do
  for turn in 0 1 2; do
    run=${runs[$(((round - 1 + turn) % 3))]}
    $run "$round"
    sleep 2
  done
done

echo "start, $kind, ${cpus:-every core}, $rounds rounds; load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" "$rounds" <<'PY'
import re, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
def grab(text, pattern):
    found = re.search(pattern, text)
    return float(found.group(1)) if found else None
rows = {
    "web process running": r"web process running\s+(\d+)",
    "window there": r"window there\s+(\d+)",
    "page script running": r"page script running\s+(\d+)",
    "clipboard monitor started": r"clipboard monitor started\s+(\d+)",
    "schema made": r"schema made\s+(\d+)",
    "first copy stored": r"first copy stored\s+(\d+)",
}
table = {}
for build in ("before", "after"):
    for name, pattern in rows.items():
        table[(build, name)] = [grab(open(f"{out}/{build}.{r}").read(), pattern) for r in range(1, rounds + 1)]
floor = [open(f"{out}/floor.{r}").read() for r in range(1, rounds + 1)]
table[("floor", "page loaded")] = [grab(t, r"page loaded: (\d+) ms") for t in floor]
table[("floor", "page loaded, from its main")] = [grab(t, r"from its main: (\d+) ms") for t in floor]
for (build, name), values in table.items():
    seen = [v for v in values if v is not None]
    median = f"{statistics.median(seen):.0f}" if seen else "-"
    runs = ", ".join("-" if v is None else f"{v:.0f}" for v in values)
    print(f"{build:6} {name:28} median {median:>5} ms  ({runs})")
PY
