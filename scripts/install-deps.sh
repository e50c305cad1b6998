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
  portaudio19-dev libcld2-dev
  # page build (Node.js 20 or newer is expected on the machine; see README)
  nodejs
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev curl
  xvfb xauth openbox fluxbox xdotool x11-utils xclip xterm imagemagick chromium
  python3-onnx python3-numpy espeak-ng sox pulseaudio pulseaudio-utils
)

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

"$(dirname "$0")/fetch-runtime.sh"
