// SPDX-License-Identifier: GPL-3.0-or-later
// See sound_devices.h.
#include "cli/sound_devices.h"

#include <algorithm>
#include <vector>

namespace nimbrel::cli {

// Builds the message for a sound device that would not open, adding at most one hint. For the
// default or a prefixed id it asks whether the sound server answers. Any other id is looked up
// with the prefix added among that direction's devices. Without a hint the bare reason is
// returned.
std::string SoundDeviceProblem(SoundDirection direction, const std::string& id,
                               const std::string& error) {
    std::string problem = error.empty() ? std::string("it cannot be opened") : error;
    const bool viaServer = id.empty() || id.starts_with(SoundServerPrefix);
    if (viaServer && !SoundServerAnswers())
        return problem + " (the sound server, PulseAudio or PipeWire, is not running)";
    if (!viaServer) {
        // "radio.monitor" for "pulse:radio.monitor": the names 'devices' lists.
        const std::string guess = SoundServerPrefix + id;
        const std::vector<ListedDevice> listed = SoundServerDevices(direction);
        if (std::any_of(listed.begin(), listed.end(),
                        [&](const ListedDevice& d) { return d.id == guess; }))
            return problem + "; did you mean " + guess + "?";
    }
    return problem;
}

}  // namespace nimbrel::cli
