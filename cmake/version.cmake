# SPDX-License-Identifier: GPL-3.0-or-later
# The INTERFACE target nimbrel_version: code that links it includes "nimbrel_version.h" for
# NIMBREL_VERSION_STRING. The header is written at configure time and brought up to date at every
# build (write_version.cmake), so a new commit shows in the next build without a new configure.
set(NIMBREL_VERSION_DIR ${PROJECT_BINARY_DIR}/version)
set(NIMBREL_VERSION_HEADER ${NIMBREL_VERSION_DIR}/nimbrel_version.h)
# Read by cpack (packaging.cmake), so that the package is named after the version built.
set(NIMBREL_VERSION_SCRIPT ${NIMBREL_VERSION_DIR}/nimbrel_version.cmake)
set(nimbrel_version_command
    ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
    -DHEADER=${NIMBREL_VERSION_HEADER} -DSCRIPT=${NIMBREL_VERSION_SCRIPT}
    -P ${CMAKE_CURRENT_LIST_DIR}/write_version.cmake)

file(MAKE_DIRECTORY ${NIMBREL_VERSION_DIR})
execute_process(COMMAND ${nimbrel_version_command} COMMAND_ERROR_IS_FATAL ANY)
add_custom_target(nimbrel_version_files
  COMMAND ${nimbrel_version_command}
  BYPRODUCTS ${NIMBREL_VERSION_HEADER} ${NIMBREL_VERSION_SCRIPT}
  COMMENT "Checking the version"
  VERBATIM)

add_library(nimbrel_version INTERFACE)
target_include_directories(nimbrel_version INTERFACE ${NIMBREL_VERSION_DIR})
add_dependencies(nimbrel_version nimbrel_version_files)
