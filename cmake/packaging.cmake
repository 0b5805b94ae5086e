# SPDX-License-Identifier: GPL-3.0-or-later
# What a package holds beyond the programs (the AppStream metainfo and the man pages), and the
# Debian package itself: `cpack` in a build folder makes nimbrel_VERSION_amd64.deb, VERSION being
# the one of version.cmake. The programs, the desktop entry and the icon install from their own
# folders.
if(TARGET nimbrel)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/io.github.nimbrel.Nimbrel.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The man pages, written at build time (nimbrel-cli's from the tool's own --help texts); not for
# Windows, which has no man pages (and whose tool could not run during a cross build anyway).
set(man_pages "")
set(man_programs nimbrel nimbrel-cli)
if(WIN32)
  set(man_programs "")
endif()
foreach(program ${man_programs})
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  set(template ${PROJECT_SOURCE_DIR}/docs/man/${program}.1.in)
  set(cli "")
  if(program STREQUAL "nimbrel-cli")
    set(cli $<TARGET_FILE:nimbrel-cli>)
  endif()
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${template} -DOUT=${page}
            -DVERSION_SCRIPT=${NIMBREL_VERSION_SCRIPT} -DCLI=${cli}
            -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS ${template} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake ${NIMBREL_VERSION_SCRIPT}
            ${program}
    COMMENT "Writing the man page of ${program}"
    VERBATIM)
  list(APPEND man_pages ${page})
endforeach()
if(man_pages)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
  add_custom_target(nimbrel-man-pages ALL DEPENDS ${man_pages})
  add_dependencies(nimbrel-man-pages nimbrel_version_files)
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The maintainer, named once for the package's control file and its changelog.
set(NIMBREL_MAINTAINER "Nimbrel developers <nimbrel@users.noreply.github.com>")

# /usr/share/doc/nimbrel: the licence in Debian's copyright format, and a changelog written at
# build time for the version built.
set(changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/doc)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -DVERSION_SCRIPT=${NIMBREL_VERSION_SCRIPT} -DSOURCE=${PROJECT_SOURCE_DIR}
          -DMAINTAINER=${NIMBREL_MAINTAINER} -DOUT=${changelog}
          -P ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake ${NIMBREL_VERSION_SCRIPT}
  COMMENT "Writing the changelog"
  VERBATIM)
add_custom_target(nimbrel-changelog ALL DEPENDS ${changelog})
add_dependencies(nimbrel-changelog nimbrel_version_files)
install(FILES ${PROJECT_SOURCE_DIR}/resources/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nimbrel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nimbrel)
set(CPACK_PACKAGE_VENDOR "Nimbrel")
set(CPACK_PACKAGE_CONTACT "${NIMBREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "station for AFSK NBTV 60-line pictures over amateur radio")
# Debian's extended description: lines of at most 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Nimbrel sends a camera picture as narrow-band television over audio tones
(AFSK NBTV, 60 lines), keys the radio by RTS and DTR of a serial port or over
CAT through Hamlib, and receives, demodulates and shows such signals. The
command-line tool nimbrel-cli encodes and decodes recordings and transmits and
receives on the sound card.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY nimbrel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages from the programs' own links; the plug-ins found at run time besides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-image-formats-plugins, gstreamer1.0-plugins-good, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libhamlib-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The version is read when cpack runs, so that a commit made after the configure step names
# the package as it names the programs.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_version.cmake)
set(CPACK_NIMBREL_VERSION_SCRIPT ${NIMBREL_VERSION_SCRIPT})
include(CPack)
