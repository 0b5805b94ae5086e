#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the pictures of the station window on air for the README and the operator's guide, by
# keyboard as an operator would, under Xvfb (openbox draws the frames) with a private PulseAudio
# server whose null sink loops the transmitted sound back to the input (never the user's
# speakers): the window transmitting, with the ON AIR mark, the picture as sent and the history
# (docs/window-on-air.png); the history after a run of transmissions of different pictures
# (docs/window-history.png); the robust receiver at x3 over the tuning display
# (docs/window-tuning-x3.png).
#
# Usage: scripts/window-screenshots.sh          (builds the release preset first)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--inside" ]; then
  scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build --preset release -j 4 --target nimbrel >/dev/null
  exec xvfb-run -a -s "-screen 0 900x780x24 -nolisten tcp" "$0" --inside
fi

. scripts/desktop-session.sh
session_start window
# The receiver's input turned down into the level bar's green, as with a real radio.
pactl set-source-volume radio.monitor 84%

# Pictures to send, 4:3: a landscape, a card with a callsign, a still life.
/usr/bin/convert -size 320x240 gradient:'#9fd3ff'-'#2a5d9f' \
  -fill '#ffe14d' -draw 'circle 245,60 272,60' \
  -fill '#2f7d32' -draw 'polygon 0,240 0,170 90,120 190,180 320,130 320,240' \
  "$work/landscape.png"
/usr/bin/convert -size 320x240 xc:white -fill black -draw 'rectangle 20,20 300,220' \
  -fill white -draw 'rectangle 30,30 290,210' -fill black -pointsize 56 \
  -draw "text 52,125 'DL1ABC'" -pointsize 30 -draw "text 92,180 'NBTV 73'" "$work/card.png"
/usr/bin/convert -size 320x240 xc:'#303030' -fill '#e0e0e0' -draw 'circle 110,130 110,60' \
  -fill '#808080' -draw 'rectangle 190,70 280,200' "$work/still.png"

station_start
sleep 0.5

keys() {
  xdotool windowactivate --sync "$window" key "$@"
  sleep 0.5
}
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
    found=$(xdotool getactivewindow 2>/dev/null || true)
    [ -n "$found" ] && [ "$(xdotool getwindowname "$found" 2>/dev/null)" = "$name" ] && break
    found=""
    sleep 0.05
  done
  [ -n "$found" ] || { echo "no window '$name'" >&2; exit 1; }
}
# Transmit Picture File (Ctrl+Shift+O): the file's path in the file dialog.
send_file() {
  keys ctrl+shift+o
  dialog "Transmit Picture File"
  sleep 0.3
  xdotool type --delay 10 "$1"
  xdotool key Return
  sleep 0.8
}
# TX: up from "&Preview" wraps past Frame Averaging, Robust Receiver, the three picture items and
# "RX" (no camera here).
tx() { menu o Up Up Up Up Up Up Up Return; }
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

# The history strip (Ctrl+H) and the picture as sent in the preview's place (View > Preview As
# Sent), then three transmissions of different pictures, each ended with Esc.
keys ctrl+h
menu v a
for picture in still card; do
  send_file "$work/$picture.png"
  tx
  sleep 9
  keys Escape
  sleep 2
done
send_file "$work/landscape.png"
tx
sleep 9
shoot "$window" docs/window-on-air.png
keys Escape
sleep 2
shoot "$window" docs/window-history.png

# The robust receiver (Options, two up from "&Preview"), x3 (Ctrl+3), the tuning display (Ctrl+T).
menu o Up Up Return
keys ctrl+3
keys ctrl+t
send_file "$work/card.png"
tx
sleep 12
shoot "$window" docs/window-tuning-x3.png
keys Escape
sleep 1

station_close
