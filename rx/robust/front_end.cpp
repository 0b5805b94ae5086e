// Front end of the robust receiver; see front_end.h.
#include "rx/robust/front_end.h"

#include <algorithm>
#include <cmath>

namespace nimbrel::robust {

namespace {

// The running mean square follows the signal over about two lines.
constexpr double MeanSquareWeight = 1.0 / 256;
// A sine's peak is sqrt(2) times its RMS: the clamp sits a tenth above it. Clipping the tone's
// noise peaks does the discriminator no harm; it only ever sees the zero crossings' timing.
constexpr double ClampOverRms = 1.1 * 1.41421356;
// Discriminator values beyond these are a fading I/Q vector, not a tone of the signal.
constexpr float LowestValue = -0.85f;
constexpr float HighestValue = 0.75f;

}  // namespace

void FrontEndBlock(FrontEnd& front, const std::uint8_t* bytes, std::size_t count,
                   std::int8_t* clamped, float* step) {
    double ms = front.meanSquare;
    for (std::size_t i = 0; i < count; ++i) {
        const int s = bytes[i] - 128;
        // Until the mean square has settled, let every sample through.
        const double limit = ms > 1.0 ? ClampOverRms * std::sqrt(ms) : 128.0;
        const int bound = static_cast<int>(std::min(limit, 127.0));
        const int c = std::clamp(s, -bound, bound);
        clamped[i] = static_cast<std::int8_t>(c);
        ms += (static_cast<double>(c) * c - ms) * MeanSquareWeight;
    }
    front.meanSquare = ms;
    DemodulateBlock(front.demod, clamped, count, step);
    for (std::size_t i = 0; i < count; ++i) {
        const float d = std::clamp(step[i], LowestValue, HighestValue);
        step[i] = static_cast<float>(RxOscillatorStep + std::asin(d));
    }
}

}  // namespace nimbrel::robust
