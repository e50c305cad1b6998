#!/usr/bin/env bash
# Checks that no C++ file under src/ includes a header of a layer it may not
# see (the README's Layout gives the layers, lowest first); prints each such
# file with its include and exits non-zero if there is any.
#
#   scripts/check-layers.sh [ROOT]   ROOT is the source tree (default: this one)
#   scripts/check-layers.sh --self-test
#                                    checks a copy of src/ with a planted bad include
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# The layers each layer may include besides itself. Siblings do not see each
# other: database and inference, speech and translate, the three back ends.
declare -A sees=(
  [common]=""
  [database]="common"
  [inference]="common"
  [speech]="common inference"
  [translate]="common inference"
  [shell]="common"
  [shell/gtk]="common shell"
  [shell/headless]="common shell"
  [shell/updater]="common shell"
  [app]="common database inference speech translate shell shell/gtk shell/headless shell/updater"
  [main]="common database inference speech translate shell shell/gtk shell/headless shell/updater app"
)

# The layer of a path relative to src/ ("shell/gtk/web_view.hpp" is
# shell/gtk); nothing for a path of no layer (a generated header).
layer_of() {
  local path=$1 first rest second
  [ "$path" = main.cpp ] && { echo main; return; }
  first=${path%%/*}
  [ "$first" = "$path" ] && return
  rest=${path#*/}
  second=${rest%%/*}
  if [ "$first" = shell ] && [ "$second" != "$rest" ] && [ -n "${sees[shell/$second]+x}" ]; then
    echo "shell/$second"
  elif [ -n "${sees[$first]+x}" ]; then
    echo "$first"
  fi
}

check() {
  local root=$1 file dir layer target included bad=0 files=0
  cd "$root/src"
  while IFS= read -r file; do
    files=$((files + 1))
    layer=$(layer_of "$file")
    [ -n "$layer" ] || continue
    dir=$(dirname "$file")
    while IFS= read -r included; do
      # Beside the file first, as the preprocessor looks for quoted names.
      if [ -e "$dir/$included" ]; then
        target=$(realpath -m --relative-to=. "$dir/$included")
      else
        target=$included
      fi
      target=$(layer_of "$target")
      [ -n "$target" ] && [ "$target" != "$layer" ] || continue
      if [[ " ${sees[$layer]} " != *" $target "* ]]; then
        echo "src/$file: #include \"$included\" ($layer may not see $target)"
        bad=$((bad + 1))
      fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1/p' "$file")
  done < <(find . -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \
             -o -name '*.in' \) | sed 's|^\./||' | sort)
  if [ "$bad" -ne 0 ]; then
    echo "$bad includes cross the layers (the README's Layout gives them)"
    return 1
  fi
  echo "all $files files under src/ include only the layers they may see"
}

self_test() {
  local copy status=0 out
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' RETURN
  cp -r "$here/src" "$copy/src"
  if ! check "$copy" >/dev/null; then
    echo "self-test: the copy fails before anything is planted" >&2
    return 1
  fi
  printf '#include "shell/app.hpp"\n' >"$copy/src/common/planted.hpp"
  out=$(check "$copy") && status=0 || status=$?
  if [ "$status" -eq 0 ] || ! grep -q 'src/common/planted.hpp: #include "shell/app.hpp"' <<<"$out"; then
    echo "self-test: a planted include of shell/app.hpp in src/common went unnoticed" >&2
    echo "$out" >&2
    return 1
  fi
  echo "self-test: the planted include is found and named"
}

case "${1:-}" in
  --self-test) self_test ;;
  "") check "$here" ;;
  *) check "$(cd "$1" && pwd)" ;;
esac
