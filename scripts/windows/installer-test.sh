#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer, tried as a user of a new Windows machine would: builds it from the
# windows preset's build, installs it silently (setup.exe /S) into a new Wine prefix that has none
# of the build's DLLs on its path, runs the installed nimbrel-cli.exe (encode, then decode of that
# transmission), starts the installed station on a private X server and sound server and waits for
# its window, closes it, uninstalls it silently and checks that no file of it, no Start menu entry
# and no entry in the list of programs is left.
#
# Usage: scripts/windows/installer-test.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(realpath "${1:?usage: installer-test.sh BUILD_DIR}")"

work="$(mktemp -d /tmp/nimbrel-win-install.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Nothing but what the installer put in place: no DLL folder of the build, no Qt variable.
unset WINEPATH
for name in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$name"; done
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"
xvfb_pid=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  "$here/../private-pulse.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "installer-test: $*" >&2; exit 1; }
step() { echo "installer-test: $* (${SECONDS} s)"; }

made="$("$here/installer.sh" "$build" | tail -1)"
setup="${made%%:*}"
[ -f "$setup" ] || fail "the installer was not made ($made)"
step "built $made"

mkdir -p "$WINEPREFIX" "$work/run"
"$wine" wineboot --init >/dev/null 2>&1 || true
"$wineserver" -w
c="$WINEPREFIX/drive_c"
files_of_prefix() {
  (cd "$c" && find . -mindepth 1 | sort)
}
files_of_prefix >"$work/before.txt"

"$wine" "$setup" /S >"$work/setup.log" 2>&1 || { cat "$work/setup.log"; fail "setup.exe /S failed"; }
"$wineserver" -w
installed="$c/Program Files/Nimbrel"
for f in nimbrel.exe nimbrel-cli.exe uninstall.exe qt.conf platforms/qwindows.dll; do
  [ -f "$installed/$f" ] || fail "not installed: $f"
done
shortcut="$(find "$c" -path '*Start Menu*' -name Nimbrel.lnk | head -1)"
[ -n "$shortcut" ] || fail "no Start menu entry"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nimbrel'
"$wine" reg query "$uninstall_key" >/dev/null 2>&1 || fail "not in the list of programs"
step "installed $(find "$installed" -type f | wc -l) files, Start menu entry ${shortcut#"$c"/}"

# The installed tool: a transmission of the test picture and its reception.
cli='C:\Program Files\Nimbrel\nimbrel-cli.exe'
(cd "$work/run" && "$wine" "$cli" encode --test-picture --frames 4 -o ramp.wav) \
  >"$work/encode.log" 2>&1 || { cat "$work/encode.log"; fail "the installed nimbrel-cli.exe did not encode"; }
(cd "$work/run" && "$wine" "$cli" decode ramp.wav -o frames) \
  >"$work/decode.log" 2>&1 || { cat "$work/decode.log"; fail "the installed nimbrel-cli.exe did not decode"; }
pictures=$(find "$work/run/frames" -name 'frame-*.png' | wc -l)
[ "$pictures" -ge 3 ] || { cat "$work/decode.log"; fail "the installed nimbrel-cli.exe decoded $pictures pictures of 4 frames"; }
step "installed nimbrel-cli.exe: encoded 4 frames, decoded $pictures pictures"

# The installed station, on an X server and a sound server of its own.
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"
"$here/../private-pulse.sh" start "$work/pulse" >/dev/null
export XDG_RUNTIME_DIR="$work/pulse" PULSE_SERVER="unix:$work/pulse/pulse/native"
(cd "$work/run" && exec "$wine" 'C:\Program Files\Nimbrel\nimbrel.exe') >"$work/station.log" 2>&1 &
station=$!
# Wine and Qt take a while to start on a loaded machine: up to two minutes.
window=""
for _ in $(seq 240); do
  window="$(xdotool search --name '^AFSK NBTV 60 lines$' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  kill -0 "$station" 2>/dev/null || { cat "$work/station.log"; fail "the installed station ended without a window"; }
  sleep 0.5
done
[ -n "$window" ] || { cat "$work/station.log"; fail "the installed station showed no window in 2 minutes"; }
sleep 2
kill -0 "$station" 2>/dev/null || { cat "$work/station.log"; fail "the installed station ended after showing its window"; }
step "installed station: window \"$(xdotool getwindowname "$window")\" shown"
# Closed as a user closes it (WM_CLOSE), then every program of the prefix has ended.
"$wine" taskkill /im nimbrel.exe >/dev/null 2>&1 || true
for _ in $(seq 60); do kill -0 "$station" 2>/dev/null || break; sleep 0.5; done
if kill -0 "$station" 2>/dev/null; then
  cat "$work/station.log"
  fail "the installed station did not close"
fi
"$wineserver" -w

"$wine" 'C:\Program Files\Nimbrel\uninstall.exe' /S >"$work/uninstall.log" 2>&1 \
  || { cat "$work/uninstall.log"; fail "uninstall.exe /S failed"; }
# The uninstaller runs on from a copy of itself in the temporary folder: wait for it.
"$wineserver" -w
[ ! -e "$installed" ] || fail "left after uninstalling: $(cd "$installed" && find . | head -20)"
! "$wine" reg query "$uninstall_key" >/dev/null 2>&1 || fail "still in the list of programs"
# Nothing new on drive C: but the folder the uninstaller ran from (Windows' temporary folder).
# Its remembered settings stay in the registry, as a Windows program's settings do.
files_of_prefix >"$work/after.txt"
left="$(comm -13 "$work/before.txt" "$work/after.txt" | grep -v -E '^\./users/[^/]+/Temp/~nsu[^/]*\.tmp(/|$)' || true)"
[ -z "$left" ] || fail "left after uninstalling: $left"
step "uninstalled: nothing left"
