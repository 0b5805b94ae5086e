// SPDX-License-Identifier: GPL-3.0-or-later
// The receive chain; see receiver.h.
#include "core/rx/receiver.h"

namespace nimbrel {

void ProcessSample(Receiver& rx, int sample) {
    TrackSync(rx.sync, rx.settings, rx.picture, Demodulate(rx.demod, sample));
}

void ProcessBytes(Receiver& rx, const std::uint8_t* bytes, std::size_t count, float* values) {
    // The hook gets the whole run once, before it is split into blocks, even when count is 0.
    if (rx.bytesIn)
        rx.bytesIn(bytes, count);
    constexpr std::size_t Block = 512;
    std::int8_t samples[Block];
    float out[Block];
    while (count > 0) {
        const std::size_t n = count < Block ? count : Block;
        // Byte 0 becomes -128, 128 becomes 0 and 255 becomes 127, so each result fits an int8_t.
        for (std::size_t k = 0; k < n; ++k)
            samples[k] = static_cast<std::int8_t>(bytes[k] - 128);
        // A block can be demodulated in full before sync detection sees it, because the
        // demodulator reads nothing from the sync or picture state.
        DemodulateBlock(rx.demod, samples, n, out);
        TrackSyncBlock(rx.sync, rx.settings, rx.picture, out, n);
        if (values != nullptr) {
            for (std::size_t k = 0; k < n; ++k)
                values[k] = out[k];
            values += n;
        }
        bytes += n;
        count -= n;
    }
}

}  // namespace nimbrel
