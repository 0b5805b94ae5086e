// SPDX-License-Identifier: GPL-3.0-or-later
// Ending a command cleanly: SIGINT, SIGTERM and SIGHUP only ask the command to stop, so that a
// live command lets go of PTT and stops the sound in its own order before the process ends, and
// decode keeps the pictures so far and prints its summary; or after the time that --seconds
// gives.
#pragma once

#include <string>

namespace nimbrel::cli {

class Arguments;

// The live commands' --seconds: how long to run, -1 (until stopped) when it is not given.
// Returns false, with the problem reported, when it is not a number above 0 and up to 86400
// (a run of no time does nothing; leaving --seconds out runs until Ctrl-C).
bool ParseRunTime(const Arguments& args, double& seconds);
// A time in seconds from 0 to 86400 given by option, where 0 means no limit (--tx-timeout);
// seconds is left as it is when the option is not given. Returns false, with the problem
// reported, when it is not such a number.
bool ParseSeconds(const Arguments& args, const std::string& option, double& seconds);

// Installs the handlers (once) and forgets any earlier request.
void CatchStopSignals();
// Whether a stop was asked for since CatchStopSignals.
bool StopRequested();
// How many stop signals came since CatchStopSignals: a second one ends what the first one let
// go on (the tries to release PTT on a rigctld that does not confirm it).
int StopSignalCount();

}  // namespace nimbrel::cli
