#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Gapless transmission soak: transmits numbered frames for SECONDS (default 600) into a private
# PulseAudio server's null sink, records the sink's monitor with parec, and checks the recording
# sample for sample, counting gaps of silence. Usage: bench/gapless_soak.sh [SECONDS] [BUILD_DIR]
# [--load]. With --load the transmitter runs at nice 19 beside one busy process per core (for
# SECONDS only), as on a loaded desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=${2:-build/release}
load=${3:-}
dir=$(mktemp -d /tmp/nimbrel-soak.XXXXXX)
server="$dir/pulse-run"
busy_pids=()
cleanup() {
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${rec_pid:-}" ] && kill "$rec_pid" 2>/dev/null || true
  scripts/private-pulse.sh stop "$server" || true
  rm -rf "$dir"
}
trap cleanup EXIT

scripts/private-pulse.sh start "$server"
export XDG_RUNTIME_DIR="$server" PULSE_SERVER="unix:$server/pulse/native"
parec --device=radio.monitor --format=u8 --rate=11025 --channels=1 --raw --latency-msec=20 \
  >"$dir/recording.raw" &
rec_pid=$!
sleep 0.5
nice_cmd=()
if [ "$load" = "--load" ]; then
  for _ in $(seq "$(nproc)"); do
    timeout "$((${seconds%.*} + 5))" sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  nice_cmd=(nice -n 19)
  echo "load: $(nproc) busy processes; transmitter at nice 19"
fi
frames=$("${nice_cmd[@]}" "$build/bench/gapless_soak" send "$seconds")
for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
busy_pids=()
sleep 0.5
kill -INT "$rec_pid"
wait "$rec_pid" 2>/dev/null || true
rec_pid=
echo "recorded $(stat -c %s "$dir/recording.raw") bytes; $frames frames queued in $seconds s"
"$build/bench/gapless_soak" check "$dir/recording.raw" "$frames"
