#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `nimbrel-cli decode` of a one-hour 11025 Hz recording (5011 frames of the test ramp) and
# reports its wall time and peak resident memory. Usage: bench/decode_hour.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
cli="$build/cli/nimbrel-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cli" encode --test-picture --frames 5011 -o "$work/hour.wav"
/usr/bin/time -f 'wall %e s, user %U s, peak resident %M KiB' \
  "$cli" decode "$work/hour.wav" -o "$work/frames"
echo "frames written: $(ls "$work/frames" | wc -l)"
