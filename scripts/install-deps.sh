#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package Nimbrel needs to build, run and test.
# Idempotent: when everything is already installed it returns at once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools libxkbcommon-dev libgl-dev
  qt6-multimedia-dev qt6-serialport-dev qt6-image-formats-plugins
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  portaudio19-dev libasound2-dev libasound2-plugins libpulse-dev
  libsndfile1-dev libsoxr-dev libfftw3-dev libopus-dev espeak-ng
  libhamlib-dev libhamlib-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils
  xvfb xauth imagemagick desktop-file-utils xdotool openbox
  appstream lintian alsa-utils gstreamer1.0-libav
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
# As root apt-get runs as it is; otherwise through sudo, which a fresh Debian installed with a
# root password does not have.
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: installing needs root: run it as root (su -, then $0)," >&2
    echo "or install sudo and add yourself to the sudo group" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
