// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the receive chain on any sample stream and any receiver settings. The first 12
// bytes are Contrast, Brightness (signed 32-bit) and SyncLevel (a float, kept when finite), the
// rest are 8-bit samples as the sound card delivers them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/rx/receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t SettingsBytes = 12;
    if (size < SettingsBytes)
        return 0;
    nimbrel::Receiver rx;
    std::memcpy(&rx.settings.Contrast, data, 4);
    std::memcpy(&rx.settings.Brightness, data + 4, 4);
    float syncLevel;
    std::memcpy(&syncLevel, data + 8, 4);
    if (std::isfinite(syncLevel))
        rx.settings.SyncLevel = syncLevel;
    unsigned frames = 0;
    rx.picture.frameEnded = [&](nimbrel::BoundaryCause) { ++frames; };
    nimbrel::ProcessBytes(rx, data + SettingsBytes, size - SettingsBytes);
    return 0;
}
