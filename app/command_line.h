// SPDX-License-Identifier: GPL-3.0-or-later
// The station's command line (nimbrel_app). Everything is set in the window, so the station
// takes no settings here: only --help and --version. Qt's own options (-style, -platform,
// -geometry, -reverse, -stylesheet, -session, ...) are refused like any unknown option and never
// reach QApplication, so nothing on the command line changes the windows; Qt's environment
// variables (QT_QPA_PLATFORM, QT_SCALE_FACTOR, ...) apply as usual.
#pragma once

#include <string>
#include <vector>

namespace nimbrel {

struct CommandLineOutcome {
    bool start = true;   // start the station; otherwise print and exit with exitCode
    int exitCode = 0;    // 0 after --help or --version, 2 for bad usage
    std::string output;  // for stdout
    std::string error;   // for stderr
};

// Reads the arguments after the program name.
CommandLineOutcome ReadCommandLine(const std::vector<std::string>& args);

}  // namespace nimbrel
