#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One live loopback of the Windows nimbrel-cli.exe under Wine: the test ramp sent through
# PortAudio (Wine's WMME, which plays to PulseAudio) into a private PulseAudio server's null sink,
# and received back from its monitor by a second nimbrel-cli.exe. Never the user's own sound.
#
# Usage: scripts/windows/live-loopback.sh NIMBREL_CLI_EXE
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tool="$(realpath "$1")"
work="$(mktemp -d /tmp/nimbrel-win-loop.XXXXXX)"
pulse="$work/pulse-runtime"
cleanup() { "$here/../private-pulse.sh" stop "$pulse" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
"$here/../private-pulse.sh" start "$pulse"
export XDG_RUNTIME_DIR="$pulse" PULSE_SERVER="unix:$pulse/pulse/native"
cd "$work"
"$here/wine-run.sh" "$tool" receive -o pictures --seconds 14 --receiver exact >receive.txt 2>&1 &
receiver=$!
sleep 2
"$here/wine-run.sh" "$tool" transmit --test-picture --seconds 9 >transmit.txt 2>&1
wait "$receiver"
cat transmit.txt receive.txt
# About 12 frames were sent; the receiver must lock and keep several whole pictures.
syncs=$(sed -n 's/.* \([0-9]*\) vertical syncs.*/\1/p' receive.txt | tail -1)
pictures=$(find pictures -name 'frame-*.png' 2>/dev/null | wc -l)
echo "live loopback: ${syncs:-0} vertical syncs, $pictures pictures"
[ "${syncs:-0}" -ge 5 ] && [ "$pictures" -ge 3 ]
