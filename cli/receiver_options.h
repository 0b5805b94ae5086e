// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's settings on the command line, as decode and receive take them: --contrast,
// --brightness and --sync-level, each held to the values the station's RX Settings dialog can
// reach from the start values by its steps (Contrast 350 in steps of 15, Brightness 130 in steps
// of 5, SyncLevel 10.0 in steps of 2.0) without its integers wrapping round.
#pragma once

#include <string>
#include <vector>

#include "core/rx/sync.h"

namespace nimbrel::cli {

class Arguments;

// The option names, for the command's Arguments.
extern const std::vector<std::string> ReceiverOptions;

// A help paragraph on them, for the commands' usage texts.
#define NIMBREL_RECEIVER_OPTIONS_HELP                                                           \
    "--contrast (default 350, in steps of 15), --brightness (default 130, in steps of 5) and\n" \
    "--sync-level (default 10, in steps of 2) are the receiver's settings, as the station's\n"  \
    "RX Settings dialog steps them.\n"

// Sets what the options give. Returns false, with the problem reported (naming the range), when
// a value is not one the RX Settings reach.
bool ParseReceiverSettings(const Arguments& args, RxSettings& settings);

}  // namespace nimbrel::cli
