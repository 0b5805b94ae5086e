#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every test: the optimised build, then the sanitizer builds and, beside them, the
# Windows build with its tests under Wine (scripts/windows/test.sh: the libraries it needs are
# built once a machine, about 13 minutes, then cached outside the clone).
# Usage: scripts/test.sh   (installs missing Debian packages first)
#        NIMBREL_WINDOWS=0 scripts/test.sh   leaves the Windows build out (a quicker local run)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
run_preset() {
  echo "== $1 =="
  cmake --preset "$1" >/dev/null &&
    cmake --build --preset "$1" -j "$jobs" &&
    ctest --preset "$1" -j "$jobs"
}

run_preset release

windows_pid=""
windows_log=build/windows-test.log
if [ "${NIMBREL_WINDOWS:-1}" != 0 ]; then
  # The Windows part runs while the sanitizer builds run, on a third of the cores: it waits on
  # Wine more than it computes. Its output comes after theirs.
  mkdir -p build
  echo "== windows (beside asan and tsan; output in $windows_log) =="
  JOBS=$(( jobs / 3 > 2 ? jobs / 3 : 2 )) scripts/windows/test.sh >"$windows_log" 2>&1 &
  windows_pid=$!
  trap '[ -z "$windows_pid" ] || kill -- "$windows_pid" 2>/dev/null || true' EXIT
fi

linux_ok=1
run_preset asan || linux_ok=0
[ "$linux_ok" -eq 0 ] || run_preset tsan || linux_ok=0

windows_ok=1
if [ -n "$windows_pid" ]; then
  wait "$windows_pid" || windows_ok=0
  windows_pid=""
  echo "== windows =="
  cat "$windows_log"
  [ "$windows_ok" -eq 1 ] || echo "== windows: FAILED (the log above, $windows_log) =="
fi
[ "$linux_ok" -eq 1 ] && [ "$windows_ok" -eq 1 ]
