// SPDX-License-Identifier: GPL-3.0-or-later
// The standard streams as the program found them. A stream that was closed when the program
// started (`nimbrel-cli decode - <&-`) is noted, and /dev/null is put in its place, so that no
// file opened later takes its number and is read or written as that stream by mistake; "-"
// for a closed stream is then refused with a clear error.
#pragma once

namespace nimbrel::cli {

// Called before anything opens a file: from the program's pre-initialisation (the libraries'
// start-up opens files too).
void NoteClosedStandardStreams();
// Whether standard input (0), output (1) or error (2) was closed at the start.
bool StandardStreamClosed(int fd);

}  // namespace nimbrel::cli
