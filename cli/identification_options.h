// SPDX-License-Identifier: GPL-3.0-or-later
// The station identification options that encode and transmit share: --callsign CALL, with
// --id-text TEXT (a second line) and --id-corner CORNER.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "core/capture/identification.h"

namespace nimbrel::cli {

// The options to add to a command's value options.
extern const std::vector<std::string> IdentificationOptions;

// The options' paragraph of the commands' help (a string literal, to join the help texts).
#define NIMBREL_IDENTIFICATION_HELP                                                            \
    "\n"                                                                                       \
    "--callsign CALL draws the station's callsign into the picture, white on a black box\n"    \
    "(letters, digits and / - . , : ! ? + = # ( ) ', at most 10); --id-text TEXT adds a\n"     \
    "second line under it; --id-corner puts the box in the top-left, top-right, bottom-left\n" \
    "or bottom-right (default) corner. The test ramp goes out without it.\n"

// Reads the options into id (enabled when --callsign is given). Returns false with problem set
// when they are wrong: --id-text or --id-corner without --callsign, an unknown corner, a text
// longer than a line of the box, or characters the pixel font lacks.
bool ParseIdentification(const Arguments& args, Identification& id, std::string& problem);

}  // namespace nimbrel::cli
