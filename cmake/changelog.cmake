# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the package's Debian changelog (changelog.gz, one entry) for the version the programs
# were built with, so that it never names another one. The entry's date is the commit's, so that
# the same sources give the same file; outside a git checkout it is the time of the build.
# cmake -DVERSION_SCRIPT=<nimbrel_version.cmake> -DSOURCE=<source dir> -DMAINTAINER=<name <address>>
#       -DOUT=<changelog.gz> -P changelog.cmake
include(${VERSION_SCRIPT})

set(date "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE} log -1 --format=%cD
                  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT date MATCHES "^[A-Z][a-z][a-z], ")
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()

string(REGEX REPLACE "\\.gz$" "" plain "${OUT}")
file(WRITE ${plain} "nimbrel (${NIMBREL_VERSION_STRING}) unstable; urgency=medium

  * The station window nimbrel, the command-line tool nimbrel-cli, the desktop
    entry, the AppStream metainfo and the man pages, as of this version.

 -- ${MAINTAINER}  ${date}
")
execute_process(COMMAND gzip -9 -n -c ${plain} OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed: ${result}")
endif()
