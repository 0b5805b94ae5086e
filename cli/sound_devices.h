// SPDX-License-Identifier: GPL-3.0-or-later
// Plain words for a sound device that cannot be opened by transmit or receive: the reason, and
// what the user most likely meant (the sound server is not running; a server device named
// without its "pulse:").
#pragma once

#include <string>

#include "platform/device_lists.h"

namespace nimbrel::cli {

// The reason the device id (as given to --output or --input; "" the default) could not be
// opened, from the sound layer's error, with a hint where one helps.
std::string SoundDeviceProblem(SoundDirection direction, const std::string& id,
                               const std::string& error);

}  // namespace nimbrel::cli
