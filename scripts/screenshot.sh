#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shows the station sending and receiving a camera's picture and records it: under Xvfb (a real X
# server, with openbox for the window frame), a private PulseAudio server (never the user's
# speakers) and the test camera of the GStreamer plugin that the tests use (colour bars, through
# Qt Multimedia's real camera pipeline), starts nimbrel, switches "TX" on from the menu by
# keyboard while it receives, and writes docs/screenshot.png: the camera's preview on the left, the
# picture received over the loop on the right. Also measures the time from start to the window
# being on screen, and the resident memory after a minute of RTX.
#
# Usage: scripts/screenshot.sh          (builds the release preset first)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--inside" ]; then
  scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target nimbrel gstnimbreltestcamera >/dev/null
  exec xvfb-run -a -s "-screen 0 420x290x24 -nolisten tcp" "$0" --inside
fi

. scripts/desktop-session.sh
session_start shot
# The test camera, alone, its plugin in a registry of this run.
export QT_MEDIA_BACKEND=gstreamer GST_PLUGIN_PATH="$PWD/build/release/tests/camera/gst-plugins"
export GST_REGISTRY="$work/gst-registry.bin"
export GST_PLUGIN_FEATURE_RANK="v4l2deviceprovider:NONE,pipewiredeviceprovider:NONE,libcameraprovider:NONE"
export NIMBREL_TEST_CAMERAS=1 NIMBREL_TEST_CAMERA0_NAME="Test camera"
export NIMBREL_TEST_CAMERA0_MODES="640x480/YUY2/30"

start=$(date +%s%N)
station_start
shown=$(date +%s%N)
echo "start-up: $(( (shown - start) / 1000000 )) ms to the window on screen"

# The menu by keyboard: Alt+O opens "&Options" on its first item; the grayed video items are
# skipped. Up from "&Preview" wraps past the two receiver items and the three picture items
# appended at the end and the camera's item before them to "RX", so "TX" is eight up.
menu() {
  xdotool windowactivate --sync "$window" key alt+o
  sleep 0.3
  xdotool key "$@" Return
  sleep 0.3
}
sleep 0.5
menu Up Up Up Up Up Up Up Up   # TX
txon=$(date +%s)

sleep 9
import -window root "$work/root.png"
# The window with the frame that openbox draws around it: everything that is not the black
# screen around it.
/usr/bin/convert "$work/root.png" -bordercolor black -border 1 -trim +repage docs/screenshot.png
echo "screenshot: docs/screenshot.png"

while [ $(( $(date +%s) - txon )) -lt 60 ]; do sleep 1; done
echo "resident memory after a minute of RTX: $(awk '/VmRSS/ {print $2, $3}' /proc/$station/status)"
echo "peak resident memory: $(awk '/VmHWM/ {print $2, $3}' /proc/$station/status)"

station_close
