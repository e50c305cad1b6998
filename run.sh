#!/usr/bin/env bash
# Installs what is missing, builds, and starts Olix: the desktop program when a
# display is there, else the headless shell. Arguments go to olix.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
if [ "$#" -eq 0 ] && [ -z "${DISPLAY:-}" ]; then
  echo "No display found: starting the headless shell. Open the URL below in a browser;"
  echo "requests to /ipc/<command> need the header X-Olix-Token with the token from the URL."
  exec build/olix --headless
fi
exec build/olix "$@"
