#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libraries Nimbrel needs on Windows from Debian's source packages, cross-compiled with
# mingw-w64, into a cache folder outside the clone:
#
#   ~/.cache/nimbrel-windows/<key>/prefix     (NIMBREL_WINDOWS_CACHE overrides ~/.cache/nimbrel-windows)
#
# The key is made of the source packages' versions, the compiler's version and the recipe's
# revision below (raise it when a library's build options change), so a machine builds each set once; `current` beside the keyed folders points
# at the last complete one, which the toolchain file uses unless NIMBREL_WINDOWS_DEPS names another.
# A run over a complete cache returns at once. Each library is installed and stamped as it
# finishes, so a run that was stopped goes on where it stopped.
#
# Libraries: GoogleTest, FFTW (single precision), soxr, ogg, opus, vorbis, FLAC, libsndfile,
# PortAudio (WMME and DirectSound) and Qt 6 (qtbase trimmed to what Nimbrel uses, qtshadertools,
# qtmultimedia). Debian offers no source for qtserialport and Hamlib here, so the serial port is
# driven through Win32 and rigctld is reached over TCP on Windows.
#
# Usage: scripts/windows/build-deps.sh [--print-prefix | --only PACKAGE...]
#   --only    builds just the named source packages (for working on one library's recipe)
#   JOBS=N    parallel jobs (default: the number of cores, at most 8)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
toolchain="$root/cmake/windows/mingw-w64-x86_64.cmake"
triple=x86_64-w64-mingw32
jobs="${JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8

# Source package -> what it gives us. Order matters: later ones use earlier ones.
small_packages=(googletest fftw3 libsoxr libogg opus libvorbis flac libsndfile portaudio19)
qt_packages=(qt6-base qt6-shadertools qt6-multimedia)

log() { printf '[build-deps] %s\n' "$*" >&2; }
die() { printf '[build-deps] error: %s\n' "$*" >&2; exit 1; }

# --- the build machine's tools ---------------------------------------------------------------
# mingw-w64, Wine, NSIS, Qt's host tools and the deb-src entry come with the project's setup.
"$root/scripts/install-deps.sh"

# --- the cache key -----------------------------------------------------------------------------
src_version() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -V | tail -1
}
declare -A version
recipe=1
key_text="recipe=$recipe $(${triple}-g++-posix -dumpfullversion) $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)"
for p in "${small_packages[@]}" "${qt_packages[@]}"; do
  v="$(src_version "$p")"
  [ -n "$v" ] || die "no source package $p in apt's lists"
  version[$p]="$v"
  key_text+=" $p=$v"
done
key="$(printf '%s' "$key_text" | sha256sum | cut -c1-16)"
cache_root="${NIMBREL_WINDOWS_CACHE:-$HOME/.cache/nimbrel-windows}"
# Qt refuses to build under a path that goes through a symbolic link.
mkdir -p "$cache_root"
cache_root="$(cd "$cache_root" && pwd -P)"
cache="$cache_root/$key"
prefix="$cache/prefix"
stamps="$cache/stamps"
work="$cache/work"

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$stamps" "$work"
printf '%s\n' "$key_text" | tr ' ' '\n' > "$cache/versions.txt"
log "building into $prefix with $jobs jobs"

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=""
export NIMBREL_WINDOWS_DEPS="$prefix"

# Fetches and unpacks a source package (with Debian's patches) into $work/<pkg>/src.
fetch() {
  local pkg="$1" dir="$work/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && apt-get source -qq "$pkg=${version[$pkg]}" >"$dir/fetch.log" 2>&1) \
    || { cat "$dir/fetch.log" >&2; die "apt-get source $pkg failed"; }
  local src
  src="$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1)"
  [ -n "$src" ] || die "apt-get source $pkg unpacked nothing"
  mv "$src" "$dir/src"
}

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@"
}

autotools_cross() {
  ./configure --host=$triple --prefix="$prefix" CC=${triple}-gcc-posix CXX=${triple}-g++-posix \
    "$@"
}

# Runs one library's build, logging to $work/<pkg>.log; skipped when stamped with the same recipe
# (the text of its build function), so that changing one library's options rebuilds that one.
step() {
  local pkg="$1" fn="$2" start hash
  hash="$(declare -f "$fn" | sha256sum | cut -c1-16)"
  if [ -f "$stamps/$pkg.done" ] && [ "$(cut -d' ' -f2 "$stamps/$pkg.done")" = "$hash" ]; then
    return 0
  fi
  rm -f "$stamps/all.done"
  start=$(date +%s)
  log "$pkg ${version[$pkg]} ..."
  if ! ( fetch "$pkg" && cd "$work/$pkg/src" && "$fn" ) >"$work/$pkg.log" 2>&1; then
    tail -40 "$work/$pkg.log" >&2
    log "error: $pkg failed; the whole log is $work/$pkg.log"
    return 1
  fi
  rm -rf "$work/$pkg"
  echo "$(( $(date +%s) - start )) $hash" > "$stamps/$pkg.done"
  log "$pkg done in $(( $(date +%s) - start )) s"
}

# --- the small libraries (static, so that the programs carry them) ------------------------------
build_googletest() {
  cmake_cross -S . -B build -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
  cmake --build build -j "$small_jobs" && cmake --install build
}
build_fftw3() {
  # mingw has no posix_memalign: FFTW aligns its buffers itself.
  cmake_cross -S . -B build -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DENABLE_FLOAT=ON \
    -DENABLE_SSE=ON -DENABLE_SSE2=ON -DENABLE_THREADS=OFF -DCMAKE_C_FLAGS=-DWITH_OUR_MALLOC
  cmake --build build -j "$small_jobs" && cmake --install build
}
build_libsoxr() {
  cmake_cross -S . -B build -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
  cmake --build build -j "$small_jobs" && cmake --install build || return 1
  # soxr writes its pkg-config file on POSIX systems only.
  cat > "$prefix/lib/pkgconfig/soxr.pc" <<EOF
prefix=$prefix
Name: soxr
Description: High quality, one-dimensional sample-rate conversion library
Version: ${version[libsoxr]%%-*}
Libs: -L\${prefix}/lib -lsoxr
Cflags: -I\${prefix}/include
EOF
}
build_libogg() {
  cmake_cross -S . -B build -DBUILD_SHARED_LIBS=OFF -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
  cmake --build build -j "$small_jobs" && cmake --install build
}
build_opus() {
  # Debian's opus source lacks part of the CMake build: its configure script it is.
  # Without _FORTIFY_SOURCE, whose checks mingw-w64 keeps in a library of their own (libssp);
  # configure adds it unless it is defined already.
  autotools_cross --enable-static --disable-shared --disable-doc --disable-extra-programs \
    --disable-stack-protector --disable-hardening CFLAGS="-O2 -D_FORTIFY_SOURCE=0"
  make -j "$small_jobs" && make install
}
build_libvorbis() {
  cmake_cross -S . -B build -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
  cmake --build build -j "$small_jobs" && cmake --install build
}
build_flac() {
  cmake_cross -S . -B build -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF \
    -DWITH_FORTIFY_SOURCE=OFF -DBUILD_CXXLIBS=OFF
  cmake --build build -j "$small_jobs" && cmake --install build
}
build_libsndfile() {
  # FLAC is linked in statically: its calls are not imports from a DLL.
  cmake_cross -S . -B build -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DINSTALL_MANPAGES=OFF \
    -DENABLE_CPACK=OFF -DCMAKE_C_FLAGS=-DFLAC__NO_DLL
  cmake --build build -j "$small_jobs" && cmake --install build
}
build_portaudio19() {
  # WMME and DirectSound (Wine's drivers reach PulseAudio through both). 19.6's WASAPI host API
  # does not compile with this mingw-w64.
  autotools_cross --enable-static --disable-shared --with-winapi=wmme,directx
  make -j "$small_jobs" && make install
}

# --- Qt (shared: its plugins need the DLLs) ----------------------------------------------------
qt_host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
build_qt6-base() {
  # Only what Nimbrel uses: Core, Gui, Widgets, Network and Concurrent (Multimedia needs them),
  # Test and the
  # Windows platform plugin, with the bundled zlib, PNG, JPEG, FreeType, HarfBuzz and PCRE2.
  cmake -G Ninja -S . -B build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix/qt" "${qt_host[@]}" -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_openssl=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=ON -DFEATURE_xml=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF \
    -DFEATURE_glib=OFF -DFEATURE_brotli=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
  cmake --build build -j "$jobs" && cmake --install build
}
qt_module() {
  cmake -G Ninja -S . -B build -DCMAKE_TOOLCHAIN_FILE="$prefix/qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix/qt" "${qt_host[@]}" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF "$@"
  cmake --build build -j "$jobs" && cmake --install build
}
build_qt6-shadertools() { qt_module; }
build_qt6-multimedia() {
  # Qt looks for some Media Foundation libraries by names with capitals, which mingw-w64's
  # lower-case files only match on a case-insensitive file system.
  local wmf=() lib
  for lib in Mf Mfuuid Mfplat Mfcore Propsys; do
    wmf+=("-DWMF_${lib^^}_LIBRARY=/usr/$triple/lib/lib${lib,,}.a")
  done
  # The same for headers (<Mferror.h>): a folder of links by the names the sources use.
  local case_dir="$PWD/build-case-headers" name
  mkdir -p "$case_dir"
  grep -rhoE '#include [<"][A-Za-z0-9_]*[A-Z][A-Za-z0-9_]*\.h[>"]' src | sort -u \
    | sed -E 's/#include [<"](.*)[>"]/\1/' | while read -r name; do
      found="$(find "/usr/$triple/include" "$prefix/qt/include" -maxdepth 2 -iname "$name" \
        -not -name "$name" | head -1)"
      [ -z "$found" ] || ln -sf "$found" "$case_dir/$name"
    done
  qt_module -DFEATURE_ffmpeg=OFF -DFEATURE_gstreamer=OFF -DFEATURE_spatialaudio=OFF \
    -DFEATURE_spatialaudio_quick3d=OFF "${wmf[@]}" -DCMAKE_CXX_FLAGS="-I$case_dir"
}

if [ "${1:-}" = "--only" ]; then
  shift
  small_jobs=$jobs
  for p in "$@"; do step "$p" "build_$p" || exit 1; done
  exit 0
fi

# The small libraries build beside Qt on a share of the cores.
small_jobs=$(( jobs / 3 > 1 ? jobs / 3 : 1 ))
(
  for p in "${small_packages[@]}"; do step "$p" "build_$p" || exit 1; done
) &
small_pid=$!
qt_ok=1
for p in "${qt_packages[@]}"; do step "$p" "build_$p" || { qt_ok=0; break; }; done
small_ok=1
wait "$small_pid" || small_ok=0
[ "$small_ok" -eq 1 ] && [ "$qt_ok" -eq 1 ] || die "some libraries failed (see above)"

# The compiler's runtime DLLs, beside the libraries, for Wine and the installer.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  found="$(${triple}-g++-posix -print-file-name=$dll)"
  [ -f "$found" ] || found="/usr/$triple/lib/$dll"
  cp "$found" "$prefix/bin/" || die "the compiler's $dll is missing"
done

rm -rf "$work"
touch "$stamps/all.done"
ln -sfn "$key" "$cache_root/current"
log "complete: $prefix"
echo "$prefix"
