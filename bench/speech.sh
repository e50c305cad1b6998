#!/usr/bin/env bash
# Runs the speech benchmarks on two cores (taskset -c 0,1) and on every core,
# and prints their tables with the machine they ran on and its load.
#
#   bench/speech.sh [BUILD_DIR]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for bench in gate capture_start listener_idle; do
  if [ ! -x "$build/bench/bench_$bench" ]; then
    echo "no $build/bench/bench_$bench: build first (scripts/build.sh)" >&2
    exit 1
  fi
done

model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo)
echo "Machine: $(nproc --all) logical processors, \"$model\", $memory RAM, $(uname -sr)"
echo

run() {
  local title=$1 cores=$2
  shift 2
  echo "### $title, $cores"
  echo
  echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  if [ "$cores" = "all cores" ]; then
    "$@"
  else
    taskset -c 0,1 "$@"
  fi
  echo
}

for cores in "2 cores" "all cores"; do
  run "Gate per frame" "$cores" "$build/bench/bench_gate"
  run "Start of a dictation" "$cores" "$build/bench/bench_capture_start"
  run "Listening to silence" "$cores" "$build/bench/bench_listener_idle" 30
done
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
