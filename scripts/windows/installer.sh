#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Windows installer (NSIS): nimbrel.exe, nimbrel-cli.exe, the Qt and library DLLs they
# load (found by following the programs' and plugins' imports) and Qt's plugins for the Windows
# platform, styles, image formats and multimedia; a Start menu entry with the icon and an
# uninstaller. Run after the windows preset's build.
#
# Usage: scripts/windows/installer.sh [BUILD_DIR]   -> BUILD_DIR/nimbrel-VERSION-setup.exe
#   BUILD_DIR is the windows preset's build folder (default build/windows)
set -euo pipefail
build="$(realpath -m "${1:-$(dirname "$0")/../../build/windows}")"
cd "$(dirname "$0")/../.."
deps="${NIMBREL_WINDOWS_DEPS:-$HOME/.cache/nimbrel-windows/current/prefix}"
qt="$deps/qt"
for f in "$build/app/nimbrel.exe" "$build/cli/nimbrel-cli.exe" "$build/app/nimbrel.png"; do
  [ -f "$f" ] || { echo "installer: $f is missing; build the windows preset first" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "installer: makensis is missing (apt-get install nsis)" >&2; exit 1; }
version="$(sed -n 's/^#define NIMBREL_VERSION_STRING "\(.*\)"/\1/p' "$build"/version/nimbrel_version.h 2>/dev/null || true)"
[ -n "$version" ] || version="$(sed -n 's/^project(Nimbrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"

stage="$build/installer"
rm -rf "$stage"
mkdir -p "$stage/files"
cp "$build/app/nimbrel.exe" "$build/cli/nimbrel-cli.exe" "$stage/files/"
for kind in platforms/qwindows.dll styles imageformats multimedia; do
  mkdir -p "$stage/files/$(dirname "$kind")"
  if [ -d "$qt/plugins/$kind" ]; then
    mkdir -p "$stage/files/$kind"
    cp "$qt/plugins/$kind"/*.dll "$stage/files/$kind/"
  else
    cp "$qt/plugins/$kind" "$stage/files/$kind"
  fi
done
# Qt looks for its plugins beside the program.
printf '[Paths]\nPlugins = .\n' >"$stage/files/qt.conf"

# Every DLL that a staged file imports and that is ours to ship (not Windows' own), until none
# is missing.
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
while :; do
  added=0
  while IFS= read -r dll; do
    [ -f "$stage/files/$dll" ] && continue
    for dir in "$qt/bin" "$deps/bin"; do
      if [ -f "$dir/$dll" ]; then
        cp "$dir/$dll" "$stage/files/"
        added=1
        break
      fi
    done
  done < <(find "$stage/files" -name '*.exe' -o -name '*.dll' | while read -r f; do imports "$f"; done | sort -u)
  [ "$added" -eq 1 ] || break
done

/usr/bin/convert "$build/app/nimbrel.png" -define icon:auto-resize=48,32,16 "$stage/nimbrel.ico"

( cd "$stage/files" && find . -type f | sed 's|^\./||' | sort ) >"$stage/files.txt"
{
  # A 64-bit installer for the 64-bit programs (and for wine64, which runs no 32-bit program).
  echo "Target amd64-unicode"
  echo "SetCompressor /SOLID lzma"
  echo "Name \"Nimbrel\""
  echo "OutFile \"nimbrel-$version-setup.exe\""
  echo "InstallDir \"\$PROGRAMFILES64\\Nimbrel\""
  echo "RequestExecutionLevel admin"
  echo "Icon \"nimbrel.ico\""
  echo "UninstallIcon \"nimbrel.ico\""
  echo "Page directory"
  echo "Page instfiles"
  echo "UninstPage instfiles"
  echo "Section \"Nimbrel\""
  while IFS= read -r f; do
    dir="$(dirname "$f")"
    if [ "$dir" = . ]; then echo "  SetOutPath \"\$INSTDIR\""; else echo "  SetOutPath \"\$INSTDIR\\${dir//\//\\}\""; fi
    echo "  File \"files\\${f//\//\\}\""
  done <"$stage/files.txt"
  echo "  SetOutPath \"\$INSTDIR\""
  echo "  File \"nimbrel.ico\""
  echo "  WriteUninstaller \"\$INSTDIR\\uninstall.exe\""
  echo "  CreateDirectory \"\$SMPROGRAMS\\Nimbrel\""
  echo "  CreateShortcut \"\$SMPROGRAMS\\Nimbrel\\Nimbrel.lnk\" \"\$INSTDIR\\nimbrel.exe\" \"\" \"\$INSTDIR\\nimbrel.ico\""
  echo "  WriteRegStr HKLM \"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nimbrel\" \"DisplayName\" \"Nimbrel $version\""
  echo "  WriteRegStr HKLM \"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nimbrel\" \"UninstallString\" \"\$INSTDIR\\uninstall.exe\""
  echo "SectionEnd"
  echo "Section \"Uninstall\""
  echo "  Delete \"\$SMPROGRAMS\\Nimbrel\\Nimbrel.lnk\""
  echo "  RMDir \"\$SMPROGRAMS\\Nimbrel\""
  while IFS= read -r f; do echo "  Delete \"\$INSTDIR\\${f//\//\\}\""; done <"$stage/files.txt"
  for d in $(cd "$stage/files" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r); do
    echo "  RMDir \"\$INSTDIR\\${d//\//\\}\""
  done
  echo "  Delete \"\$INSTDIR\\nimbrel.ico\""
  echo "  Delete \"\$INSTDIR\\uninstall.exe\""
  echo "  RMDir \"\$INSTDIR\""
  echo "  DeleteRegKey HKLM \"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nimbrel\""
  echo "SectionEnd"
} >"$stage/nimbrel.nsi"
(cd "$stage" && makensis -V2 nimbrel.nsi)
mv "$stage/nimbrel-$version-setup.exe" "$build/"
echo "$build/nimbrel-$version-setup.exe: $(stat -c %s "$build/nimbrel-$version-setup.exe") bytes, $(wc -l <"$stage/files.txt") files"
