#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Nimbrel and starts the station.
# Usage: scripts/run.sh [arguments for the program]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

if [ -x build/release/app/nimbrel ]; then
  exec build/release/app/nimbrel "$@"
fi
exec build/release/cli/nimbrel-cli --help
