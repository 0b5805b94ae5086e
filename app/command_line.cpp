// SPDX-License-Identifier: GPL-3.0-or-later
// The station's command line; see command_line.h.
#include "app/command_line.h"

#include "nimbrel_version.h"

namespace nimbrel {

namespace {

constexpr int ExitUsage = 2;

const char* const Usage = "usage: nimbrel [--help | --version]\n";

const char* const Help =
    "\n"
    "The Nimbrel station: sends the camera picture (or a grey test picture) as AFSK NBTV\n"
    "60-line frames, keying the radio by RTS and DTR of a serial port or through Hamlib's\n"
    "rigctld, and receives and shows such pictures. Everything is set in the window; the station\n"
    "takes no other options (nor Qt's, such as -style or -geometry). Qt's environment variables\n"
    "apply, for example QT_QPA_PLATFORM=offscreen to run with no display.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "nimbrel-cli encodes, decodes, transmits and receives on the command line.\n";

}  // namespace

// Works in two passes: help and version are looked for among all the arguments before anything is
// refused, so "--foo --version" still prints the version and exits with 0. If both are given, the
// earlier one wins.
CommandLineOutcome ReadCommandLine(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h")
            return {false, 0, std::string(Usage) + Help, {}};
        if (a == "--version")
            return {false, 0, std::string("nimbrel ") + NIMBREL_VERSION_STRING + "\n", {}};
    }
    // No arguments: the default outcome has start set, so the station runs.
    if (args.empty())
        return {};
    // Just the first argument is named in the message, and its first character picks the wording:
    // "-x" is an unknown option, while "foo", or an empty string, gets "takes no arguments".
    const std::string& first = args.front();
    const std::string problem = first.starts_with('-') ? "unknown option '" + first + "'"
                                                       : "takes no arguments ('" + first + "')";
    return {false,
            ExitUsage,
            {},
            "nimbrel: " + problem + "\n" + Usage + "Try 'nimbrel --help' for more.\n"};
}

}  // namespace nimbrel
