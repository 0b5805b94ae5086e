#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One live loopback of the Windows nimbrel-cli.exe under Wine: the test ramp sent through
# PortAudio (Wine's WMME, which plays to PulseAudio) into a private PulseAudio server's null sink,
# and received back from its monitor by a second nimbrel-cli.exe (16-bit capture reduced to 8
# bits). Never the user's own sound.
#
# The receiver starts once the transmitter's stream plays (Wine takes from one to many seconds to
# start on a loaded machine) and ends while it still plays, so that its summary's input level is
# the level of the signal, not of the silence after it.
#
# Usage: scripts/windows/live-loopback.sh NIMBREL_CLI_EXE
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tool="$(realpath "$1")"
work="$(mktemp -d /tmp/nimbrel-win-loop.XXXXXX)"
pulse="$work/pulse-runtime"
transmitter=""
cleanup() {
  [ -z "$transmitter" ] || kill "$transmitter" 2>/dev/null || true
  "$here/../private-pulse.sh" stop "$pulse" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "live loopback: $*" >&2; exit 1; }
"$here/../private-pulse.sh" start "$pulse"
export XDG_RUNTIME_DIR="$pulse" PULSE_SERVER="unix:$pulse/pulse/native"
cd "$work"
streams() { pactl list short sink-inputs 2>/dev/null | wc -l; }
before=$(streams)
"$here/wine-run.sh" "$tool" transmit --test-picture --seconds 60 >transmit.txt 2>&1 &
transmitter=$!
for _ in $(seq 240); do
  [ "$(streams)" -gt "$before" ] && break
  kill -0 "$transmitter" 2>/dev/null || { cat transmit.txt; fail "the transmitter ended before it played"; }
  sleep 0.25
done
[ "$(streams)" -gt "$before" ] || fail "the transmitter's sound did not start in 60 s"
"$here/wine-run.sh" "$tool" receive -o pictures --seconds 8 --receiver exact >receive.txt 2>&1 \
  || { cat receive.txt; fail "the receiver failed"; }
kill "$transmitter" 2>/dev/null || true
wait "$transmitter" 2>/dev/null || true
transmitter=""
cat receive.txt
# About 9 frames came in 8 s; the receiver must lock, keep several whole pictures and see the
# signal's level (the test ramp is sent at full scale, which reads 99 on Linux too).
syncs=$(sed -n 's/.* \([0-9]*\) vertical syncs.*/\1/p' receive.txt | tail -1)
level=$(sed -n 's/.*input level \([0-9]*\).*/\1/p' receive.txt | tail -1)
pictures=$(find pictures -name 'frame-*.png' 2>/dev/null | wc -l)
echo "live loopback: ${syncs:-0} vertical syncs, $pictures pictures, input level ${level:-none}"
[ "${syncs:-0}" -ge 5 ] && [ "$pictures" -ge 3 ] && [ "${level:-0}" -ge 80 ]
