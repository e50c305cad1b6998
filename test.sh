#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ suites (the
# desktop ones inside a private X server), the page's lint, its unit tests and
# the page in headless Chromium. The last line is the total: "N passed, N failed".
#
# OLIX_SANITIZE=address,undefined ./test.sh (or =thread) builds with those
# sanitizers into build-sanitize/ (cmake/sanitize.cmake) and runs the C++
# suites there, with the run-time options of tests/sanitize/env.sh; that run
# is slow and not part of the plain one.
set -uo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh || exit 1

# What the source tree holds outside its build directories and node_modules
# (npm ci's install of the lock file): a build or a test must add nothing.
tree_state() {
  git status --porcelain --ignored 2>/dev/null | grep -vE '^!! (build|build-release|build-sanitize|node_modules)/'
}
in_git=false
git rev-parse --is-inside-work-tree >/dev/null 2>&1 && in_git=true
tree_before=$(tree_state)

sanitize=${OLIX_SANITIZE:-}
if [ -n "$sanitize" ]; then
  build_dir=build-sanitize
  cmake -S . -B "$build_dir" -G Ninja -DOLIX_SANITIZE="$sanitize" >/dev/null || exit 1
  cmake --build "$build_dir" -j "$(nproc)" || exit 1
  . tests/sanitize/env.sh
  # Every report goes to a file here as well, so that one from a program a
  # test started (whose output the test may drop) is seen and counted.
  reports="$PWD/$build_dir/sanitizer-reports"
  rm -rf "$reports" && mkdir -p "$reports"
  for options in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    export "$options=${!options}:log_path=$reports/report"
  done
else
  build_dir=build
  scripts/build.sh || exit 1
fi
# A thread build checks the unit suites only (cmake/sanitize.cmake says why).
ctest_selection=()
[[ ",$sanitize," == *,thread,* ]] && ctest_selection=(-LE desktop)

passed=0
failed=0
count() {  # count PASSED FAILED
  passed=$((passed + $1))
  failed=$((failed + $2))
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== C++ tests"
scripts/with-display.sh ctest --test-dir "$build_dir" "${ctest_selection[@]}" -j "$(nproc)" \
  --output-on-failure 2>&1 | tee "$log"
summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
if [ -n "$summary" ]; then
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  count $((total - bad)) "$bad"
else
  echo "ctest did not report a summary"
  count 0 1
fi

if [ -n "$sanitize" ]; then
  echo "== Sanitizer reports"
  if [ -z "$(ls -A "$reports")" ]; then
    echo "none"
    count 1 0
  else
    cat "$reports"/*
    echo "$(ls "$reports" | wc -l) programs reported (in $reports)"
    count 0 1
  fi
else
  echo "== C++ layout (scripts/check-format.sh)"
  if scripts/check-format.sh; then
    count 1 0
  else
    count 0 1
  fi

  echo "== C++ layers (scripts/check-layers.sh)"
  if scripts/check-layers.sh; then
    count 1 0
  else
    count 0 1
  fi
  # The check itself, on a copy of src/ with an include it must refuse.
  if scripts/check-layers.sh --self-test; then
    count 1 0
  else
    count 0 1
  fi
fi

if [ -z "$sanitize" ] && [ -f package.json ]; then
  echo "== Page lint"
  if npm run --silent lint; then
    echo "no findings"
    count 1 0
  else
    count 0 1
  fi

  echo "== Page unit tests"
  NO_COLOR=1 npm test --silent 2>&1 | tee "$log"
  line=$(sed -E 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^ +Tests +' | tail -n 1)
  ok=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  bad=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  [ -n "$line" ] || bad=1
  count "${ok:-0}" "${bad:-0}"

  echo "== Page in headless Chromium"
  OLIX_BINARY="$PWD/build/olix" npm run --silent e2e 2>&1 | tee "$log"
  ok=$(grep -E '^# pass ' "$log" | tail -n 1 | grep -oE '[0-9]+')
  bad=$(grep -E '^# fail ' "$log" | tail -n 1 | grep -oE '[0-9]+')
  [ -n "$ok" ] || bad=1
  count "${ok:-0}" "${bad:-0}"
fi

if [ -z "$sanitize" ]; then
  echo "== Release build with Unix Makefiles"
  # Packagers build this way; the olix target is the whole program.
  if cmake -S . -B build-release -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
       -DOLIX_BUILD_TESTS=OFF -DOLIX_BUILD_BENCH=OFF >/dev/null &&
     cmake --build build-release --target olix -j "$(nproc)" >"$log" 2>&1; then
    echo "built build-release/olix"
    count 1 0
  else
    tail -n 40 "$log"
    count 0 1
  fi
fi

if $in_git; then
  echo "== Source tree after the build and the tests"
  added=$(diff <(echo "$tree_before") <(tree_state) | grep '^>' || true)
  if [ -z "$added" ]; then
    echo "nothing added"
    count 1 0
  else
    echo "added to the source tree:"
    echo "$added"
    count 0 1
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
