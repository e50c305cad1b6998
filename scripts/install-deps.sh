#!/usr/bin/env bash
# Installs the Debian packages that building and testing Olix need, and only
# those that are missing. Safe to run again; needs root (or sudo) for apt-get.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config
  nlohmann-json3-dev libsqlite3-dev libglib2.0-dev libsoup-3.0-dev libcurl4-openssl-dev
  libbrotli-dev libssl-dev libsodium-dev
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev libxfixes-dev
  # speech and translation
  portaudio19-dev
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev curl clang-format
  xvfb xauth openbox fluxbox xdotool wmctrl x11-utils xclip xterm imagemagick chromium
  python3-onnx python3-numpy espeak-ng sox pulseaudio pulseaudio-utils
)

# The page is built with Node.js 18 or newer and npm: Debian 12's own nodejs
# and npm, or a Node.js already on PATH (some builds of it bring npm along).
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 18 ? 0 : 1)'; then
  echo "The page needs Node.js 18 or newer, and $(command -v node) is $(node --version)." >&2
  echo "On Debian 12: apt-get install nodejs npm, or put a newer Node.js first on PATH." >&2
  exit 1
fi

"$(dirname "$0")/fetch-runtime.sh"
