#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build and its tests under Wine: builds the Windows libraries once (cached outside
# the clone, see build-deps.sh), cross-builds the tree with the windows preset, runs its tests
# under wine64 (offscreen, sound to a private PulseAudio server), and checks that the Windows
# nimbrel-cli.exe encodes and decodes as the Linux one does (which the release preset builds).
#
# Usage: scripts/windows/test.sh [CTEST_ARGS...]      e.g. -R Cli
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
jobs="${JOBS:-$(nproc)}"

t0=$(date +%s)
scripts/windows/build-deps.sh >/dev/null
t1=$(date +%s)
echo "== windows: libraries ready ($((t1 - t0)) s) =="

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
t2=$(date +%s)
echo "== windows: built ($((t2 - t1)) s) =="

# One Wine prefix for the run, made before the tests start so that they do not race to make it;
# its wineserver is ended afterwards.
export NIMBREL_WINEPREFIX="${NIMBREL_WINEPREFIX:-$HOME/.cache/nimbrel-windows/wineprefix}"
stop_wine() { WINEPREFIX="$NIMBREL_WINEPREFIX" wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
scripts/windows/wine-run.sh cmd /c exit 0 >/dev/null 2>&1 || true

ctest --preset windows -j "$jobs" "$@"
t3=$(date +%s)
echo "== windows: tests under Wine ($((t3 - t2)) s) =="

if [ $# -eq 0 ]; then
  linux_cli="$root/build/release/cli/nimbrel-cli"
  if [ ! -x "$linux_cli" ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs" --target nimbrel-cli
  fi
  scripts/windows/compare-cli.sh "$linux_cli" "$root/build/windows/cli/nimbrel-cli.exe"
  echo "== windows: compared with Linux ($(( $(date +%s) - t3 )) s) =="
fi
