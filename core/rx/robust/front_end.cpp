// SPDX-License-Identifier: GPL-3.0-or-later
// Front end of the robust receiver; see front_end.h.
#include "core/rx/robust/front_end.h"

#include <algorithm>
#include <cmath>

namespace nimbrel::robust {

namespace {

// The running mean square follows the signal over about two lines; until that many samples have
// come it is the plain mean of those there are.
constexpr double MeanSquareSamples = 256;
// A sine's peak is sqrt(2) times its RMS: samples more than a fifth beyond that are clicks and are
// clamped to it. Noise peaks of a weak signal are clipped with them, which a frequency
// discriminator tolerates.
constexpr double ClampOverRms = 1.2 * 1.41421356;
// Discriminator values beyond these are a fading I/Q vector, not a tone of the signal.
constexpr float LowestValue = -0.85f;
constexpr float HighestValue = 0.75f;
constexpr std::size_t DemodulatorBlock = 512;

}  // namespace

void FrontEndBlock(FrontEnd& front, const std::uint8_t* bytes, std::size_t count,
                   std::int8_t* signal, float* step, float* narrow) {
    std::int8_t clamped[DemodulatorBlock] = {};
    while (count > DemodulatorBlock) {
        FrontEndBlock(front, bytes, DemodulatorBlock, signal, step, narrow);
        bytes += DemodulatorBlock;
        signal += DemodulatorBlock;
        step += DemodulatorBlock;
        narrow += DemodulatorBlock;
        count -= DemodulatorBlock;
    }
    int samples[DemodulatorBlock];
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = bytes[i] - 128;
    CarrierNotchBlock(front.carrier, samples, count);
    BandEdgeSamples(front.edge, samples, count);
    double ms = front.meanSquare;
    double seen = front.seen;
    for (std::size_t i = 0; i < count; ++i) {
        const int s = samples[i];
        seen = std::min(seen + 1.0, MeanSquareSamples);
        // Once full, the mean's length is a power of two: its reciprocal multiplies exactly as
        // the division does, without the division's latency on every sample.
        const double d = static_cast<double>(s) * s - ms;
        ms += seen == MeanSquareSamples ? d * (1.0 / MeanSquareSamples) : d / seen;
        const double limit = std::max(ClampOverRms * std::sqrt(ms), 1.0);
        const int bound = static_cast<int>(std::min(limit, 127.0));
        clamped[i] = static_cast<std::int8_t>(std::clamp(s, -bound, bound));
        signal[i] = static_cast<std::int8_t>(std::max(s, -127));
    }
    front.meanSquare = ms;
    front.seen = seen;
    Discriminate(front.narrow, clamped, count, narrow);
    DemodulateBlock(front.demod, clamped, count, step);
    for (std::size_t i = 0; i < count; ++i) {
        const float d = std::clamp(step[i], LowestValue, HighestValue);
        step[i] = static_cast<float>(RxOscillatorStep + std::asin(d));
    }
}

}  // namespace nimbrel::robust
