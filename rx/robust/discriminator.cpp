// Discriminator; see discriminator.h.
#include "rx/robust/discriminator.h"

#include <cmath>

#include "tx/synthesiser.h"

namespace nimbrel::robust {

namespace {

constexpr double Pi = 3.141592653589793;
constexpr double MixerHz = 1740.0;
const double MixerStep = 2 * Pi * MixerHz / SampleRate;
constexpr std::size_t Chunk = 512;
constexpr int Taps = DiscriminatorTaps;
constexpr int Half = Taps / 2;
constexpr double MeanWeight = 1.0 / 512;

// Windowed-sinc low-pass taps (Blackman window), gain 1 at 0 Hz, for a cutoff in Hz.
struct LowPass {
    std::array<float, Taps> taps{};
    explicit LowPass(double cutoff) {
        double sum = 0;
        std::array<double, Taps> t{};
        for (int i = 0; i < Taps; ++i) {
            const double k = i - Half;
            const double x = 2 * cutoff / SampleRate;
            const double sinc = k == 0 ? x : std::sin(Pi * x * k) / (Pi * k);
            const double window = 0.42 - 0.5 * std::cos(2 * Pi * i / (Taps - 1)) +
                                  0.08 * std::cos(4 * Pi * i / (Taps - 1));
            t[i] = sinc * window;
            sum += t[i];
        }
        for (int i = 0; i < Taps; ++i)
            taps[i] = static_cast<float>(t[i] / sum);
    }
};

constexpr std::array<double, 4> CutoffHz = {2400.0, 1700.0, 1300.0, 1000.0};
// The lowest SNR at which each width is the best, measured on the channel simulator.
constexpr std::array<double, 4> FromSnrDb = {20.0, 14.0, 8.0, -100.0};

const LowPass& Filter(DiscriminatorWidth width) {
    static const std::array<LowPass, 4> filters = {LowPass(CutoffHz[0]), LowPass(CutoffHz[1]),
                                                   LowPass(CutoffHz[2]), LowPass(CutoffHz[3])};
    return filters[static_cast<std::size_t>(width)];
}

// atan2 to about 1e-5 radians: a polynomial in the ratio of the smaller to the larger part,
// written without branches so that the compiler can run it over several samples at once.
inline float Angle(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float big = ax > ay ? ax : ay;
    const float small = ax > ay ? ay : ax;
    const float t = big > 0.0f ? small / big : 0.0f;
    const float s = t * t;
    float a =
        ((((((-0.0040540580f * s + 0.0218612288f) * s - 0.0559098861f) * s + 0.0964200441f) * s -
           0.1390853351f) *
              s +
          0.1994653599f) *
             s -
         0.3332985605f) *
            s * t +
        t;
    a = ay > ax ? 1.57079637f - a : a;
    a = x < 0.0f ? 3.14159274f - a : a;
    return std::copysign(a, y);
}

}  // namespace

DiscriminatorWidth WidthForSnr(double snrDb, DiscriminatorWidth current) {
    const auto now = static_cast<std::size_t>(current);
    for (std::size_t w = 0; w < FromSnrDb.size(); ++w) {
        // Keep the current width unless the ratio is a decibel clear of its range.
        const double margin = w == now ? -1.0 : w < now ? 1.0 : 0.0;
        if (snrDb >= FromSnrDb[w] + margin)
            return static_cast<DiscriminatorWidth>(w);
    }
    return DiscriminatorWidth::Narrow;
}

void SetDiscriminatorWidth(Discriminator& d, DiscriminatorWidth width) {
    d.width = width;
}

void Discriminate(Discriminator& d, const std::int8_t* x, std::size_t count, float* step) {
    const double rotRe = std::cos(MixerStep), rotIm = -std::sin(MixerStep);
    alignas(32) float re[Taps - 1 + Chunk], im[Taps - 1 + Chunk];
    while (count > 0) {
        const std::size_t n = count < Chunk ? count : Chunk;
        for (int i = 0; i < Taps - 1; ++i) {
            re[i] = d.historyRe[i];
            im[i] = d.historyIm[i];
        }
        double oRe = d.oscRe, oIm = d.oscIm;
        double mean = d.mean;
        for (std::size_t i = 0; i < n; ++i) {
            mean += (x[i] - mean) * MeanWeight;
            const double v = x[i] - mean;
            re[Taps - 1 + i] = static_cast<float>(v * oRe);
            im[Taps - 1 + i] = static_cast<float>(v * oIm);
            const double nr = oRe * rotRe - oIm * rotIm;
            oIm = oRe * rotIm + oIm * rotRe;
            oRe = nr;
        }
        d.mean = mean;
        // Keep the oscillator on the unit circle.
        const double g = 1.5 - 0.5 * (oRe * oRe + oIm * oIm);
        d.oscRe = oRe * g;
        d.oscIm = oIm * g;

        // The filter across the chunk, one tap at a time, so that the samples run side by side.
        const auto& taps = Filter(d.width).taps;
        alignas(32) float fr[Chunk], fi[Chunk];
        for (std::size_t i = 0; i < n; ++i) {
            fr[i] = taps[0] * re[i];
            fi[i] = taps[0] * im[i];
        }
        for (int k = 1; k < Taps; ++k) {
            const float t = taps[k];
            for (std::size_t i = 0; i < n; ++i) {
                fr[i] += t * re[i + k];
                fi[i] += t * im[i + k];
            }
        }
        // z(n) conj(z(n - 1)): its angle is how far the vector turned.
        float pr = d.previousRe, pi = d.previousIm;
        for (std::size_t i = 0; i < n; ++i) {
            const float cr = fr[i] * pr + fi[i] * pi;
            const float ci = fi[i] * pr - fr[i] * pi;
            step[i] = static_cast<float>(MixerStep) + Angle(ci, cr);
            pr = fr[i];
            pi = fi[i];
        }
        d.previousRe = pr;
        d.previousIm = pi;
        for (int i = 0; i < Taps - 1; ++i) {
            d.historyRe[i] = re[n + i];
            d.historyIm[i] = im[n + i];
        }
        x += n;
        step += n;
        count -= n;
    }
}

}  // namespace nimbrel::robust
