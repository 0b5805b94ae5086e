#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package Nimbrel needs to build, run and test, the Windows cross build
# included (mingw-w64, Wine, NSIS, and a deb-src entry for the source packages that
# scripts/windows/build-deps.sh builds for Windows).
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
  # The Windows build: the cross compilers, Wine to run its tests, NSIS for its installer, and
  # what building Debian's source packages for Windows takes (Qt's host tools among it).
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 nsis dpkg-dev make autoconf automake libtool xz-utils
  qt6-shadertools-dev qt6-shader-baker
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

# apt-get source needs a deb-src entry; Debian's own installations often have none.
have_deb_src() {
  [ -n "$(apt-cache showsrc --only-source fftw3 2>/dev/null | sed -n 's/^Version: //p')" ]
}
need_deb_src=0
have_deb_src || need_deb_src=1

if [ ${#missing[@]} -eq 0 ] && [ "$need_deb_src" -eq 0 ]; then
  exit 0
fi

[ ${#missing[@]} -eq 0 ] || echo "Installing: ${missing[*]}"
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
if [ "$need_deb_src" -eq 1 ] &&
   ! grep -rqs -E '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding a deb-src entry for bookworm (/etc/apt/sources.list.d/nimbrel-deb-src.sources)"
  "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/nimbrel-deb-src.sources >/dev/null <<'SOURCES'
# Source packages for building Nimbrel's Windows dependencies (scripts/windows/build-deps.sh).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade) may hold the lock for a while.
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
if ! have_deb_src; then
  echo "install-deps: apt knows no source packages even with a deb-src entry; check /etc/apt" >&2
  exit 1
fi
