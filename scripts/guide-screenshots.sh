#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Follows the operator's guide (docs/operating.md) on the station as a user would, by keyboard,
# and takes its pictures: under Xvfb (openbox draws the window frames) and a private PulseAudio
# server whose null sink loops the transmitted sound back to the input (never the user's
# speakers). It identifies the station (docs/operating-identification.png), sends a picture file
# with the received picture at x2 and the tuning display on, and records the station receiving
# its own signal (docs/operating-station.png), and shows the About box (docs/operating-about.png).
#
# Usage: scripts/guide-screenshots.sh          (builds the release preset first)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--inside" ]; then
  scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build --preset release -j 4 --target nimbrel >/dev/null
  exec xvfb-run -a -s "-screen 0 760x600x24 -nolisten tcp" "$0" --inside
fi

. scripts/desktop-session.sh
session_start guide
# The loop gives the transmitter's full strength, which the level bar shows red; the receiver's
# input turned down (84 % is about 0.6 in amplitude) brings it into the green, as the guide's
# level step does with a real radio.
pactl set-source-volume radio.monitor 84%

# A picture to send: a sunny landscape, 4:3.
/usr/bin/convert -size 320x240 gradient:'#9fd3ff'-'#2a5d9f' \
  -fill '#ffe14d' -draw 'circle 245,60 272,60' \
  -fill '#2f7d32' -draw 'polygon 0,240 0,170 90,120 190,180 320,130 320,240' \
  -fill '#7a4b2a' -draw 'rectangle 60,175 78,215' -fill '#1b5e20' -draw 'circle 69,165 92,165' \
  "$work/landscape.png"

station_start
sleep 0.5

# Opens a popup with its Alt key and presses the keys given (a mnemonic, or arrows and Return).
menu() {
  local popup=$1
  shift
  xdotool windowactivate --sync "$window" key "alt+$popup"
  sleep 0.3
  xdotool key "$@"
  sleep 0.5
}
dialog() {
  local name=$1 found=""
  for _ in $(seq 100); do
    # The dialog, once it has come up and taken the focus.
    found=$(xdotool getactivewindow 2>/dev/null || true)
    [ -n "$found" ] && [ "$(xdotool getwindowname "$found" 2>/dev/null)" = "$name" ] && break
    found=""
    sleep 0.05
  done
  [ -n "$found" ] || { echo "no window '$name'" >&2; exit 1; }
  echo "$found"
}
# A window with the frame that openbox draws around it.
shoot() {
  local id=$1 out=$2 x y width height left right top bottom
  import -window root "$work/root.png"
  x=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left Y: *//p')
  width=$(xwininfo -id "$id" | sed -n 's/.*Width: *//p')
  height=$(xwininfo -id "$id" | sed -n 's/.*Height: *//p')
  read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  /usr/bin/convert "$work/root.png" \
    -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
    +repage "$out"
  echo "screenshot: $out"
}

# Options > Station Identification...: switch it on, the callsign, a second line, the corner.
menu o i
id=$(dialog "Station Identification")
xdotool key space Tab
xdotool type --delay 40 "dl1abc/p"
xdotool key Tab
xdotool type --delay 40 "nbtv 73"
xdotool key Tab End
sleep 0.5
shoot "$id" docs/operating-identification.png
xdotool key Return
sleep 0.5

# Options > Transmit Picture File...: the file's path in the file dialog.
menu o l
dialog "Transmit Picture File" >/dev/null
sleep 0.5
xdotool type --delay 10 "$work/landscape.png"
xdotool key Return
sleep 0.5

# View > Picture Size x2, View > Tuning Display.
menu v 2
menu v t
# Options > TX: up from "&Preview" wraps past the two receiver items, the three picture items and
# "RX" (no camera here).
menu o Up Up Up Up Up Up Up Return

sleep 10
shoot "$window" docs/operating-station.png

# Help > About...: the program and its version.
menu h a
about=$(dialog "Nimbrel")
sleep 0.3
shoot "$about" docs/operating-about.png
xdotool key Escape
sleep 0.3

station_close
echo "remembered:"
sed 's/^/  /' "$HOME/.config/Nimbrel/nimbrel.conf"
