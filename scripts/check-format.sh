#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out as the repository's
# .clang-format says; prints each file that differs and exits non-zero if any
# does. `clang-format -i FILE...` lays them out. CLANG_FORMAT names another
# clang-format than the one on PATH (Debian 12's is version 14).
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "$clang_format is not installed (Debian: apt-get install clang-format)" >&2
  exit 2
fi

mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.cc' | grep -vE '(^|/)node_modules/')
# One run over all files; each place that differs is reported as
# "FILE:LINE:COLUMN: error: code should be clang-formatted".
status=0
report=$("$clang_format" --style=file --dry-run --Werror "${files[@]}" 2>&1) || status=$?
mapfile -t differ < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u)
if [ "$status" -ne 0 ] && [ ${#differ[@]} -eq 0 ]; then
  echo "$report" >&2
  echo "$clang_format failed without naming a file" >&2
  exit 2
fi

if [ ${#differ[@]} -eq 0 ]; then
  echo "all ${#files[@]} C++ files match .clang-format"
  exit 0
fi
printf '%s\n' "${differ[@]}"
echo "${#differ[@]} of ${#files[@]} C++ files differ from .clang-format (clang-format -i lays them out)"
exit 1
