#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ suites (the
# desktop ones inside a private X server), the page's unit tests and the page
# in headless Chromium. The last line is the total: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh || exit 1
scripts/build.sh || exit 1

passed=0
failed=0
count() {  # count PASSED FAILED
  passed=$((passed + $1))
  failed=$((failed + $2))
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== C++ tests"
scripts/with-display.sh ctest --test-dir build -j "$(nproc)" --output-on-failure 2>&1 | tee "$log"
summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
if [ -n "$summary" ]; then
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  count $((total - bad)) "$bad"
else
  echo "ctest did not report a summary"
  count 0 1
fi

if [ -f package.json ]; then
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

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
