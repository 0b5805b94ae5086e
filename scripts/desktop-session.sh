# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that drive the station under Xvfb (screenshot.sh, guide-screenshots.sh):
# a work folder, a private PulseAudio server whose null sink loops the transmitted sound back to
# the input (never the user's speakers), openbox for the window frames, and the station started
# in it. Everything is stopped and removed on exit.

title="AFSK NBTV 60 lines"

# session_start NAME: sets work and pids, exports the sound server and a scratch HOME.
session_start() {
  work=$(mktemp -d "/tmp/nimbrel-$1.XXXXXX")
  pids=()
  trap session_end EXIT
  scripts/private-pulse.sh start "$work/pulse"
  export XDG_RUNTIME_DIR="$work/pulse" PULSE_SERVER="unix:$work/pulse/pulse/native"
  export HOME="$work/pulse/home"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
}

session_end() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  scripts/private-pulse.sh stop "$work/pulse" || true
  rm -rf "$work"
}

# station_start: starts build/release/app/nimbrel and waits for its window; sets station (the
# process) and window (its X window).
station_start() {
  build/release/app/nimbrel >"$work/nimbrel.log" 2>&1 &
  station=$!
  pids+=("$station")
  window=""
  for _ in $(seq 1000); do
    window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.005
  done
  [ -n "$window" ] || { echo "the window did not show" >&2; exit 1; }
}

# station_close: the close box's way (the window manager asks the window to close); the station
# must end with exit code 0.
station_close() {
  xdotool windowactivate --sync "$window" key alt+F4
  for _ in $(seq 100); do kill -0 "$station" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$station" 2>/dev/null; then echo "the station did not end on close" >&2; exit 1; fi
  wait "$station" && echo "closed: exit code 0"
}
