// SPDX-License-Identifier: GPL-3.0-or-later
// The receive chain as one unit: demodulator, sync detection and picture assembly, each a stage
// of its own so that another receiver can reuse one stage and replace another.
//
// Input: signed samples (byte - 128), in capture order. Output: the RxPicture, and the hooks of
// picture assembly at frame boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/rx/demodulator.h"
#include "core/rx/picture_assembly.h"
#include "core/rx/sync.h"

namespace nimbrel {

struct Receiver {
    Demodulator demod;
    SyncState sync;
    PictureAssembly picture;
    RxSettings settings;
    // Called by ProcessBytes with each run of bytes before they go through the chain, for those
    // who look at the input itself (the tuning display); empty for none.
    std::function<void(const std::uint8_t* bytes, std::size_t count)> bytesIn;
};

// One sample through the whole chain.
void ProcessSample(Receiver& rx, int sample);

// Every byte of an 8-bit unsigned SampleStream through ProcessSample in order, as byte - 128.
// When values is not null, each discriminator value is also written there (count of them).
void ProcessBytes(Receiver& rx, const std::uint8_t* bytes, std::size_t count,
                  float* values = nullptr);

}  // namespace nimbrel
