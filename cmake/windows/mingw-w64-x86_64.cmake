# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads compilers, which
# std::thread needs). The libraries the build finds are the Windows ones that
# scripts/windows/build-deps.sh built: NIMBREL_WINDOWS_DEPS names their folder, and without it the
# one that script built last.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NIMBREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NIMBREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NIMBREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NIMBREL_MINGW_TRIPLE}-windres)

if(NOT NIMBREL_WINDOWS_DEPS)
  if(DEFINED ENV{NIMBREL_WINDOWS_DEPS})
    set(NIMBREL_WINDOWS_DEPS "$ENV{NIMBREL_WINDOWS_DEPS}")
  elseif(DEFINED ENV{HOME})
    set(NIMBREL_WINDOWS_DEPS "$ENV{HOME}/.cache/nimbrel-windows/current/prefix")
  endif()
endif()
# Try-compile projects see the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIMBREL_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${NIMBREL_MINGW_TRIPLE})
if(NIMBREL_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${NIMBREL_WINDOWS_DEPS}" "${NIMBREL_WINDOWS_DEPS}/qt")
  list(APPEND CMAKE_PREFIX_PATH "${NIMBREL_WINDOWS_DEPS}" "${NIMBREL_WINDOWS_DEPS}/qt")
  # pkg-config reads only the Windows libraries' .pc files, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "${NIMBREL_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools built here run under Wine with the libraries' DLLs on their path, in a Wine
# prefix of this build folder's own: two builds (two clones, two CI runs) never share a prefix,
# its registry (where QSettings live) or its wineserver. A Windows program without a console
# (one that Wine starts from a pipe) would send Qt's messages and Qt Test's whole report to the
# debugger; QT_FORCE_STDERR_LOGGING sends them to the test's log instead.
set(NIMBREL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_CROSSCOMPILING_EMULATOR env "NIMBREL_WINDOWS_DEPS=${NIMBREL_WINDOWS_DEPS}"
    "NIMBREL_WINEPREFIX=${NIMBREL_WINEPREFIX}" "QT_FORCE_STDERR_LOGGING=1"
    "${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows/wine-run.sh")
