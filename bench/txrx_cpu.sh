#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU of the transmitter and the receiver running together for SECONDS (default 60) on a private
# PulseAudio server, as a share of one core; then the same for the two nimbrel-cli commands
# (transmit and receive, including their start-up and PNG writing) side by side.
# Usage: bench/txrx_cpu.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build/release}
dir=$(mktemp -d /tmp/nimbrel-cpu.XXXXXX)
server="$dir/pulse-run"
trap 'scripts/private-pulse.sh stop "$server" || true; rm -rf "$dir"' EXIT

scripts/private-pulse.sh start "$server"
export XDG_RUNTIME_DIR="$server" PULSE_SERVER="unix:$server/pulse/native"
echo "== one process, transmitter + receiver =="
"$build/bench/txrx_cpu" "$seconds"

echo "== nimbrel-cli transmit and receive side by side =="
/usr/bin/time -f 'receive: %U s user + %S s system in %e s' \
  "$build/cli/nimbrel-cli" receive -o "$dir/frames" --seconds "$seconds" 2>"$dir/rx.log" &
rx=$!
/usr/bin/time -f 'transmit: %U s user + %S s system in %e s' \
  "$build/cli/nimbrel-cli" transmit --test-picture --seconds "$seconds" 2>"$dir/tx.log"
wait "$rx"
tail -n 2 "$dir/tx.log" "$dir/rx.log"
awk '/ s user/ { cpu += $2 + $6; wall = $10 } END { printf "both commands: %.3f s CPU over %.1f s = %.2f%% of one core\n", cpu, wall, 100 * cpu / wall }' \
  "$dir/tx.log" "$dir/rx.log"
