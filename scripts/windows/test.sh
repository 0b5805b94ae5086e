#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build and its tests under Wine: builds the Windows libraries once (cached outside
# the clone, see build-deps.sh), cross-builds the tree with the windows preset, runs its tests
# under wine64 (offscreen, sound to a private PulseAudio server, the installer in a Wine prefix of
# its own), and checks that the Windows nimbrel-cli.exe encodes and decodes as the Linux one does
# (which the release preset builds).
#
# Usage: scripts/windows/test.sh [CTEST_ARGS...]      e.g. -R Cli
#   JOBS=N   parallel build and test jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
jobs="${JOBS:-$(nproc)}"

t0=$(date +%s)
scripts/windows/build-deps.sh >/dev/null
t1=$(date +%s)
echo "== windows: libraries ready ($((t1 - t0)) s) =="

cmake --preset windows >/dev/null

# The build folder's own Wine prefix (the toolchain file gives the tests the same one), made
# before anything runs in it: the build already runs the test programs under Wine to list their
# tests, and parallel first uses would each try to make it.
export NIMBREL_WINEPREFIX="$root/build/windows/wineprefix"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"
stop_wine() { WINEPREFIX="$NIMBREL_WINEPREFIX" "$wineserver" -k >/dev/null 2>&1 || true; }
# Whatever an earlier run that was stopped left running in this prefix goes first.
stop_wine
scripts/windows/wine-run.sh cmd /c exit 0 >/dev/null 2>&1 || true
WINEPREFIX="$NIMBREL_WINEPREFIX" "$wineserver" -w >/dev/null 2>&1 || true
# One wineserver for the whole run, rather than one started and ended around each test (ten
# minutes' grace, in case this script is killed before it ends it). Wine's own background
# programs (services.exe, explorer.exe, ...) start with the first program and keep its standard
# output and error for as long as the server lives: started here, by a program whose output goes
# nowhere, they never hold the pipe of a build step or a test, which would wait for them.
trap stop_wine EXIT
WINEPREFIX="$NIMBREL_WINEPREFIX" "$wineserver" -p600 </dev/null >/dev/null 2>&1
scripts/windows/wine-run.sh cmd /c exit 0 </dev/null >/dev/null 2>&1 || true

cmake --build --preset windows -j "$jobs"
t2=$(date +%s)
echo "== windows: built ($((t2 - t1)) s) =="

# A Windows program under Wine now and then ends at once with no output on a loaded machine (about
# one run of the step in five; seen with no second wineserver and far from any handle limit, the
# cause not found). That is Wine failing to start the program, not the program failing: each test
# gets up to three tries, and a test that fails all three fails the run. ctest prints every try.
ctest --preset windows -j "$jobs" --repeat until-pass:3 "$@"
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
