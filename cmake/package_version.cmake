# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack as it runs: the package takes the version the programs were built with.
include(${CPACK_NIMBREL_VERSION_SCRIPT})
set(CPACK_PACKAGE_VERSION "${NIMBREL_VERSION_STRING}")
set(CPACK_DEBIAN_PACKAGE_VERSION "${NIMBREL_VERSION_STRING}")
