#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every test: the optimised build, then the sanitizer builds.
# Usage: scripts/test.sh   (installs missing Debian packages first)
#        NIMBREL_WINDOWS=1 scripts/test.sh   also the Windows build and its tests under Wine
#        (scripts/windows/test.sh; its libraries take about 13 minutes to build once a machine)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
for preset in release asan tsan; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

if [ "${NIMBREL_WINDOWS:-0}" = 1 ]; then
  echo "== windows =="
  scripts/windows/test.sh
fi
