// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the robust receiver on any sample stream and any option. The first 6 bytes are
// the averaging option (signed 32-bit, any value), the block length the samples are fed in
// (1 + 37 b, 1-9436 samples) and what else happens on the way (bit 0: forget everything half
// way; bit 1: averaging turned off and on again a third of the way; bit 2: end of recording at
// the end); the rest are 8-bit samples as the sound card delivers them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/rx/robust/robust_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t SettingsBytes = 6;
    if (size < SettingsBytes)
        return 0;
    nimbrel::robust::Options options;
    std::memcpy(&options.average, data, 4);
    const std::size_t block = 1 + 37 * static_cast<std::size_t>(data[4]);
    const std::uint8_t actions = data[5];
    const std::uint8_t* samples = data + SettingsBytes;
    const std::size_t count = size - SettingsBytes;

    nimbrel::robust::Receiver rx(options);
    std::uint64_t pictures = 0;
    rx.frameReady = [&](const nimbrel::robust::Picture& picture) {
        ++pictures;
        // Column 0 carries the line sync on air: black in every row of every picture.
        for (int y = 0; y < nimbrel::RxPictureHeight; ++y)
            if (picture[static_cast<std::size_t>(y) * nimbrel::RxPictureStride] != 0)
                __builtin_trap();
    };
    for (std::size_t at = 0; at < count;) {
        const std::size_t n = std::min(block, count - at);
        const bool crossesThird = at < count / 3 && at + n >= count / 3;
        const bool crossesHalf = at < count / 2 && at + n >= count / 2;
        rx.Process(samples + at, n);
        at += n;
        if ((actions & 2) != 0 && crossesThird) {
            rx.SetOptions({});
            rx.SetOptions(options);
        }
        if ((actions & 1) != 0 && crossesHalf)
            rx.Reset();
    }
    if ((actions & 4) != 0)
        rx.Finish();
    // The status never counts more pictures than were delivered (since the last Reset).
    if (rx.status().framesLocked > pictures)
        __builtin_trap();
    return 0;
}
