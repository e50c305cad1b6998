#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The last line is the
# total: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh || exit 1
scripts/build.sh || exit 1

passed=0
failed=0

# C++ suites through ctest.
log=$(mktemp)
ctest --test-dir build -j "$(nproc)" --output-on-failure 2>&1 | tee "$log"
summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
if [ -z "$summary" ]; then
  echo "ctest did not report a summary"
  failed=$((failed + 1))
else
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
fi
rm -f "$log"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
