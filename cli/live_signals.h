// Ending a live command cleanly: SIGINT, SIGTERM and SIGHUP only ask the command to stop, so
// that it lets go of PTT and stops the sound in its own order before the process ends.
#pragma once

namespace nimbrel::cli {

// Installs the handlers (once) and forgets any earlier request.
void CatchStopSignals();
// Whether a stop was asked for since CatchStopSignals.
bool StopRequested();

}  // namespace nimbrel::cli
