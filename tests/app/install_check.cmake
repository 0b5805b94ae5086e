# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package with cpack, unpacks it into a scratch root (dpkg-deb -x, no root
# needed) and checks it as an installation: the files where a desktop finds them, the desktop
# entry, the AppStream metainfo and the man pages valid, the licence and the changelog in
# /usr/share/doc/nimbrel, lintian without an error or a warning, the package named after the
# version the programs report, both programs starting from the scratch root (the tool through an encode
# and a decode), and the station refusing Qt's window options.
# cmake -DBUILD=<build dir> -DSCRATCH=<scratch dir> -P install_check.cmake
# With NIMBREL_PRIVATE_PULSE in the environment the station's sound goes to that server.
file(REMOVE_RECURSE ${SCRATCH})
set(root ${SCRATCH}/root)

function(run)
  cmake_parse_arguments(RUN "" "EXPECT;OUTPUT;ERROR" "COMMAND" ${ARGN})
  execute_process(COMMAND ${RUN_COMMAND} RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT DEFINED RUN_EXPECT)
    set(RUN_EXPECT 0)
  endif()
  if(NOT "${result}" STREQUAL "${RUN_EXPECT}")
    message(FATAL_ERROR "${RUN_COMMAND}: exit ${result}, not ${RUN_EXPECT}\n${output}${error}")
  endif()
  if(RUN_OUTPUT)
    set(${RUN_OUTPUT} "${output}" PARENT_SCOPE)
  endif()
  if(RUN_ERROR)
    set(${RUN_ERROR} "${error}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_in text part what)
  string(FIND "${text}" "${part}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${what} lacks '${part}':\n${text}")
  endif()
endfunction()

# The package, named after the version the build wrote.
run(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD}/CPackConfig.cmake -B ${SCRATCH}/package)
include(${BUILD}/version/nimbrel_version.cmake)
set(version "${NIMBREL_VERSION_STRING}")
set(deb ${SCRATCH}/package/nimbrel_${version}_amd64.deb)
if(NOT EXISTS ${deb})
  file(GLOB made ${SCRATCH}/package/*.deb)
  message(FATAL_ERROR "no ${deb}; cpack made: ${made}")
endif()
run(COMMAND dpkg-deb --field ${deb} Package Version Architecture Depends OUTPUT fields)
foreach(field "Package: nimbrel" "Version: ${version}" "Architecture: amd64" "libqt6widgets6")
  expect_in("${fields}" "${field}" "the package's control file")
endforeach()
run(COMMAND dpkg-deb -x ${deb} ${root})

set(share ${root}/usr/share)
foreach(path ${root}/usr/bin/nimbrel ${root}/usr/bin/nimbrel-cli
             ${share}/applications/nimbrel.desktop ${share}/icons/hicolor/32x32/apps/nimbrel.png
             ${share}/metainfo/io.github.nimbrel.Nimbrel.metainfo.xml
             ${share}/man/man1/nimbrel.1.gz ${share}/man/man1/nimbrel-cli.1.gz
             ${share}/doc/nimbrel/copyright ${share}/doc/nimbrel/changelog.gz)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "not in the package: ${path}")
  endif()
endforeach()

# Debian's own check of the package: no error and no warning (informational notes pass).
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed (scripts/install-deps.sh installs it)")
endif()
run(COMMAND ${LINTIAN} --fail-on error,warning ${deb} OUTPUT verdict ERROR lintian_log)
if(verdict MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian:\n${verdict}")
endif()
file(READ ${share}/doc/nimbrel/copyright copyright)
expect_in("${copyright}" "License: GPL-3+" "the copyright file")
execute_process(COMMAND gzip -dc ${share}/doc/nimbrel/changelog.gz OUTPUT_VARIABLE changes)
expect_in("${changes}" "nimbrel (${version}) " "the changelog")
file(READ ${share}/metainfo/io.github.nimbrel.Nimbrel.metainfo.xml metainfo)
expect_in("${metainfo}" "<project_license>GPL-3.0-or-later</project_license>" "the metainfo")

file(READ ${share}/applications/nimbrel.desktop entry)
foreach(line "Type=Application" "Exec=nimbrel" "Icon=nimbrel" "Name=Nimbrel")
  expect_in("${entry}" "${line}" "the desktop entry")
endforeach()
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  run(COMMAND ${DESKTOP_FILE_VALIDATE} ${share}/applications/nimbrel.desktop)
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  run(COMMAND ${APPSTREAMCLI} validate --no-net
              ${share}/metainfo/io.github.nimbrel.Nimbrel.metainfo.xml)
endif()

# The man pages render without a warning and say what the programs say.
find_program(MAN man)
if(MAN)
  foreach(program nimbrel nimbrel-cli)
    run(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=100 LC_ALL=C.UTF-8
                ${MAN} --warnings -l ${share}/man/man1/${program}.1.gz
        OUTPUT page ERROR warnings)
    if(NOT warnings STREQUAL "")
      message(FATAL_ERROR "man ${program}: ${warnings}")
    endif()
    expect_in("${page}" "nimbrel ${version}" "man ${program}")
    string(TOUPPER "${program}" title)
    expect_in("${page}" "${title}(1)" "man ${program}")
  endforeach()
  run(COMMAND ${root}/usr/bin/nimbrel-cli decode --help OUTPUT help)
  string(REGEX MATCH "^usage: [^\n]*" usage "${help}")
  expect_in("${page}" "${usage}" "man nimbrel-cli")
endif()

# Both programs from the scratch root.
foreach(program nimbrel nimbrel-cli)
  run(COMMAND ${root}/usr/bin/${program} --version OUTPUT said)
  if(NOT said STREQUAL "${program} ${version}\n")
    message(FATAL_ERROR "${program} --version says '${said}', not '${program} ${version}'")
  endif()
  run(COMMAND ${root}/usr/bin/${program} --help OUTPUT help)
  expect_in("${help}" "usage: ${program}" "${program} --help")
endforeach()
# The packaged tool through a whole transmission and its reception.
run(COMMAND ${root}/usr/bin/nimbrel-cli encode --test-picture --frames 4 -o ${SCRATCH}/ramp.wav)
run(COMMAND ${root}/usr/bin/nimbrel-cli decode ${SCRATCH}/ramp.wav -o ${SCRATCH}/frames)
file(GLOB frames ${SCRATCH}/frames/*.png)
if(NOT frames)
  message(FATAL_ERROR "the packaged nimbrel-cli decoded no frame from its own transmission")
endif()
foreach(option -platform -style -geometry -reverse)
  run(COMMAND ${root}/usr/bin/nimbrel ${option} x EXPECT 2 ERROR error)
  expect_in("${error}" "nimbrel: unknown option '${option}'" "nimbrel ${option}")
endforeach()

# The station runs until SIGTERM closes its window, and then ends normally.
set(station_environment HOME=${SCRATCH}/home XDG_RUNTIME_DIR=${SCRATCH}/runtime)
if(DEFINED ENV{NIMBREL_PRIVATE_PULSE})
  set(station_environment HOME=${SCRATCH}/home XDG_RUNTIME_DIR=$ENV{NIMBREL_PRIVATE_PULSE}
                          PULSE_SERVER=unix:$ENV{NIMBREL_PRIVATE_PULSE}/pulse/native)
endif()
file(MAKE_DIRECTORY ${SCRATCH}/home ${SCRATCH}/runtime)
file(CHMOD ${SCRATCH}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
string(TIMESTAMP started "%s")
run(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${station_environment}
            timeout --preserve-status -s TERM 3 ${root}/usr/bin/nimbrel)
string(TIMESTAMP ended "%s")
math(EXPR ran "${ended} - ${started}")
if(ran LESS 2)
  message(FATAL_ERROR "the station ended by itself after ${ran} s")
endif()
