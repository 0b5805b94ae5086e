#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that the Windows nimbrel-cli.exe (under Wine) does what the Linux nimbrel-cli does:
# the same encodes byte for byte (to files and through standard output), and the same decodes of
# them (the same pictures, byte for byte, the same --values files and the same summaries), also
# from standard input.
#
# Usage: scripts/windows/compare-cli.sh LINUX_NIMBREL_CLI WINDOWS_NIMBREL_CLI_EXE
# Prints one line per comparison and "N passed, M failed" at the end; exits 1 on any difference.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
linux="$(realpath "$1")"
windows="$(realpath "$2")"
wine_run="$here/wine-run.sh"
[ -x "$linux" ] || { echo "compare-cli: no Linux tool at $linux" >&2; exit 1; }
[ -f "$windows" ] || { echo "compare-cli: no Windows tool at $windows" >&2; exit 1; }

work="$(mktemp -d /tmp/nimbrel-compare-cli.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux" "$work/windows"
passed=0
failed=0

ok() { passed=$((passed + 1)); echo "same: $*"; }
bad() { failed=$((failed + 1)); echo "DIFFERENT: $*"; }
# A summary as a tool wrote it, without carriage returns and without the lines Wine itself adds
# to the Windows side's output ("wine client error:290: sendmsg: ..." when its server's socket
# failed under load, "wine: ..."): they say nothing of the tool, and come and go from run to run.
summary() { tr -d '\r' <"$1" | grep -v -e '^wine client error:' -e '^wine: ' || true; }

# Runs one side's tool in that side's folder: lin ARGS... / win ARGS...
lin() { (cd "$work/linux" && "$linux" "$@"); }
win() { (cd "$work/windows" && "$wine_run" "$windows" "$@"); }

# The pictures to send: two of the tree's own screenshots, of different sizes and shapes.
cp "$root/docs/screenshot.png" "$work/linux/photo.png"
cp "$root/docs/station-settings.png" "$work/linux/icon.png"
cp "$work/linux/photo.png" "$work/linux/icon.png" "$work/windows/"

encodes=(
  "ramp|encode --test-picture"
  "ramp1|encode --test-picture --frames 1"
  "photo|encode photo.png --frames 3"
  "icon|encode icon.png --frames 2"
  "id|encode photo.png --frames 2 --callsign DL1ABC/P --id-text NBTV-73"
  "idcorner|encode icon.png --frames 2 --callsign G0XYZ --id-corner top-right"
)
for e in "${encodes[@]}"; do
  name="${e%%|*}"
  args="${e#*|}"
  # shellcheck disable=SC2086
  lin $args -o "$name.wav" >"$work/linux/$name.encode.txt" 2>&1
  # shellcheck disable=SC2086
  win $args -o "$name.wav" >"$work/windows/$name.encode.txt" 2>&1
  if [ -s "$work/linux/$name.wav" ] && cmp -s "$work/linux/$name.wav" "$work/windows/$name.wav"; then
    ok "encode $name ($(stat -c %s "$work/linux/$name.wav") bytes)"
  else
    bad "encode $name: $(head -c 300 "$work/windows/$name.encode.txt")"
  fi
done

# Through standard output: the bytes must come out unchanged (no text mode).
lin encode --test-picture --frames 1 -o - >"$work/linux/stdout.wav" 2>/dev/null
win encode --test-picture --frames 1 -o - >"$work/windows/stdout.wav" 2>/dev/null
if cmp -s "$work/linux/stdout.wav" "$work/windows/stdout.wav" \
  && cmp -s "$work/linux/stdout.wav" "$work/linux/ramp1.wav"; then
  ok "encode to standard output"
else
  bad "encode to standard output"
fi

# Compares two folders' files by name and bytes; text files (.txt) after dropping carriage returns.
same_folder() {
  local a="$1" b="$2" what="$3" n
  n=$(find "$a" -type f 2>/dev/null | wc -l)
  if [ "$n" -eq 0 ]; then
    # A recording too short for a picture: neither side may write one.
    if [ "$(find "$b" -type f 2>/dev/null | wc -l)" -eq 0 ]; then
      ok "$what (none on either side)"
    else
      bad "$what: pictures on Windows only"
    fi
    return
  fi
  if diff -rq "$a" "$b" >/dev/null; then
    ok "$what ($n files)"
  else
    bad "$what: $(diff -rq "$a" "$b" | head -3 | tr '\n' ' ')"
  fi
}

for e in "${encodes[@]}"; do
  name="${e%%|*}"
  for receiver in robust exact; do
    extra=()
    [ "$receiver" = exact ] && extra=(--receiver exact --values "$name.$receiver.values")
    lin decode "$name.wav" -o "$name.$receiver" "${extra[@]}" >"$work/linux/$name.$receiver.txt" 2>&1
    win decode "$name.wav" -o "$name.$receiver" "${extra[@]}" >"$work/windows/$name.$receiver.txt" 2>&1
    same_folder "$work/linux/$name.$receiver" "$work/windows/$name.$receiver" \
      "decode $name, $receiver receiver: pictures"
    if [ "$receiver" = exact ]; then
      if cmp -s "$work/linux/$name.exact.values" "$work/windows/$name.exact.values"; then
        ok "decode $name: --values"
      else
        bad "decode $name: --values"
      fi
    fi
    # The summary names the same things; Windows writes its own folder separators.
    if diff -q <(summary "$work/linux/$name.$receiver.txt") \
      <(summary "$work/windows/$name.$receiver.txt") >/dev/null; then
      ok "decode $name, $receiver receiver: summary"
    else
      bad "decode $name, $receiver receiver: summary: $(diff <(summary "$work/linux/$name.$receiver.txt") <(summary "$work/windows/$name.$receiver.txt") | head -4 | tr '\n' ' ')"
    fi
  done
done

# From standard input: a file, and a pipe.
lin decode - -o stdin <"$work/linux/photo.wav" >/dev/null 2>&1
win decode - -o stdin <"$work/linux/photo.wav" >/dev/null 2>&1
same_folder "$work/linux/stdin" "$work/windows/stdin" "decode from standard input: pictures"
cat "$work/linux/photo.wav" | lin decode - -o pipe >/dev/null 2>&1
cat "$work/linux/photo.wav" | win decode - -o pipe >/dev/null 2>&1
same_folder "$work/linux/pipe" "$work/windows/pipe" "decode from a pipe: pictures"

echo "compare-cli: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
