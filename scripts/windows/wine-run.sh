#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program of the cross build under Wine, the way the tests need it:
# - a Wine prefix of its own (NIMBREL_WINEPREFIX, default ~/.cache/nimbrel-windows/wineprefix),
#   made on first use, never the user's ~/.wine;
# - the libraries' and Qt's DLLs on the program's path (WINEPATH);
# - Wine's own messages off (WINEDEBUG), no dialogs for the Mono and Gecko add-ons;
# - its exit status passed on.
# Usage: scripts/windows/wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
deps="${NIMBREL_WINDOWS_DEPS:-$HOME/.cache/nimbrel-windows/current/prefix}"
export WINEPREFIX="${NIMBREL_WINEPREFIX:-$HOME/.cache/nimbrel-windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Wine's drive Z: is the root folder.
win_deps="Z:${deps//\//\\}"
export WINEPATH="$win_deps\\bin;$win_deps\\qt\\bin${WINEPATH:+;$WINEPATH}"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # One process makes the prefix; the others wait for it.
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w 2>/dev/null || wineserver -w 2>/dev/null || true
  ) 9>"$WINEPREFIX.lock"
fi
# Wine keeps the QT_* variables (QT_QPA_PLATFORM=offscreen, ...) from its programs; Windows
# programs also take their environment from the registry, so the ones given are written there,
# each NAME=VALUE once (nimbrel-qt-environment in the prefix lists those written): programs that
# run at the same time with fewer of them never make the others write theirs again. They stay in
# the prefix until another value replaces them: a prefix whose programs must show real windows
# (the installer's trial) is a prefix of its own.
qt_env="$(env | grep '^QT_' | sort || true)"
written="$WINEPREFIX/nimbrel-qt-environment"
unwritten() {
  [ -n "$qt_env" ] || return 0
  if [ -s "$written" ]; then printf '%s\n' "$qt_env" | grep -vxF -f "$written" || true
  else printf '%s\n' "$qt_env"; fi
}
if [ -n "$(unwritten)" ]; then
  (
    flock 9
    unwritten | while IFS='=' read -r name value; do
      "$wine" reg add 'HKCU\Environment' /v "$name" /t REG_SZ /d "$value" /f >/dev/null 2>&1
      { grep -v "^$name=" "$written" 2>/dev/null || true; echo "$name=$value"; } >"$written.new"
      mv "$written.new" "$written"
    done
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"
