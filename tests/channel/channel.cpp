// Channel simulator; see channel.h.
#include "tests/channel/channel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "core/tx/synthesiser.h"

namespace nimbrel::channel {

Transmission Transmission::Still(const TxPicture& picture, int frames) {
    return Transmission{std::vector<TxPicture>(static_cast<std::size_t>(frames), picture)};
}

Transmission Transmission::SceneChange(const TxPicture& a, const TxPicture& b, int frames,
                                       int changeAt) {
    Transmission tx = Still(a, frames);
    for (int f = changeAt; f < frames; ++f)
        tx.frames[static_cast<std::size_t>(f)] = b;
    return tx;
}

std::vector<double> TransmittedSteps(const Transmission& tx) {
    std::vector<double> steps;
    steps.reserve(tx.frames.size() * SamplesPerFrame);
    for (const TxPicture& picture : tx.frames) {
        steps.insert(steps.end(), SamplesPerLine, SyncStep);
        for (int row = 0; row < PictureLinesPerFrame; ++row) {
            // The synthesiser's column grid; columns 0-2 are the line sync pulse.
            for (int i = 0; i < SamplesPerLine; ++i) {
                const int k = TxColumnGrid.columnOfSample[i];
                steps.push_back(k <= 2 ? SyncStep : PixelStep(picture[row * TxPictureWidth + k]));
            }
        }
    }
    return steps;
}

std::vector<double> TransmittedSignal(const Transmission& tx, double tuningHz) {
    const std::vector<double> steps = TransmittedSteps(tx);
    const double shift = 2.0 * std::numbers::pi * tuningHz / SampleRate;
    std::vector<double> signal(steps.size());
    double phase = 0.0;
    for (std::size_t n = 0; n < steps.size(); ++n) {
        if (n % SamplesPerFrame == 0)
            phase = 0.0;
        phase = phase + (steps[n] + shift);
        if (phase >= PhaseWrap)
            phase = phase - PhaseWrap;
        if (phase < 0.0)
            phase = phase + PhaseWrap;
        signal[n] = std::sin(phase) * TxAmplitude;
    }
    return signal;
}

namespace {

// Windowed-sinc interpolation kernel: HalfWidth taps either side, tabulated at Phases
// fractional positions and interpolated linearly between them. Cut-off 0.45 of the sample rate
// (4961 Hz), Blackman window; each phase's taps are scaled to sum to 1.
constexpr int HalfWidth = 24;
constexpr int Phases = 512;
constexpr double CutOff = 0.45;

struct Kernel {
    // taps[p][j] is the weight of x[i0 - HalfWidth + 1 + j] at fraction p / Phases past i0.
    std::vector<std::array<double, 2 * HalfWidth>> taps;

    Kernel() : taps(Phases + 1) {
        for (int p = 0; p <= Phases; ++p) {
            const double frac = static_cast<double>(p) / Phases;
            double sum = 0.0;
            for (int j = 0; j < 2 * HalfWidth; ++j) {
                const double t = (j - HalfWidth + 1) - frac;  // tap position minus the point
                const double a = 2.0 * CutOff * t;
                const double sinc =
                    t == 0.0 ? 1.0 : std::sin(std::numbers::pi * a) / (std::numbers::pi * a);
                const double u = (t + HalfWidth) / (2.0 * HalfWidth);  // 0 .. 1 over the window
                const double window = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * u) +
                                      0.08 * std::cos(4 * std::numbers::pi * u);
                taps[p][j] = sinc * window;
                sum += taps[p][j];
            }
            for (double& w : taps[p])
                w /= sum;
        }
    }
};

}  // namespace

std::vector<double> Resample(const std::vector<double>& x, double factor) {
    static const Kernel kernel;
    if (x.empty())
        return {};
    const auto length = static_cast<std::size_t>(static_cast<double>(x.size() - 1) / factor) + 1;
    std::vector<double> out(length);
    const auto size = static_cast<std::ptrdiff_t>(x.size());
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) * factor;
        const double whole = std::floor(t);
        const double where = (t - whole) * Phases;
        const int p = std::min(static_cast<int>(where), Phases - 1);
        const double mix = where - p;
        const auto first = static_cast<std::ptrdiff_t>(whole) - HalfWidth + 1;
        double y = 0.0;
        for (int j = 0; j < 2 * HalfWidth; ++j) {
            const std::ptrdiff_t i = first + j;
            if (i < 0 || i >= size)
                continue;
            const double w = kernel.taps[p][j] + mix * (kernel.taps[p + 1][j] - kernel.taps[p][j]);
            y += w * x[static_cast<std::size_t>(i)];
        }
        out[n] = y;
    }
    return out;
}

double NoisePower(double signalPower, double snrDb) {
    const double bandShare = 3000.0 / (SampleRate / 2.0);
    return signalPower / std::pow(10.0, snrDb / 10.0) / bandShare;
}

std::vector<double> ChannelSignal(const Transmission& tx, const Channel& channel) {
    std::vector<double> signal(static_cast<std::size_t>(std::max(channel.leadIn, 0)), 0.0);
    const std::vector<double> frames = TransmittedSignal(tx, channel.tuningHz);
    signal.insert(signal.end(), frames.begin(), frames.end());
    if (channel.ppm != 0.0)
        signal = Resample(signal, 1.0 + channel.ppm / 1e6);

    std::mt19937_64 noiseRng(channel.seed);
    const bool noisy = std::isfinite(channel.snrDb);
    const double signalPower = TxAmplitude * TxAmplitude / 2.0 * channel.level * channel.level;
    std::normal_distribution<double> noise(
        0.0, noisy ? std::sqrt(NoisePower(signalPower, channel.snrDb)) : 1.0);

    for (double& v : signal) {
        v = v * channel.level;
        if (noisy)
            v = v + noise(noiseRng);
    }
    return signal;
}

std::vector<std::uint8_t> Simulate(const Transmission& tx, const Channel& channel) {
    const std::vector<double> signal = ChannelSignal(tx, channel);
    std::vector<std::uint8_t> bytes(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const double v = std::clamp(signal[n] + ZeroLine, -1.0, 256.0);
        bytes[n] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
    }

    if (channel.clicksPerSecond > 0.0) {
        std::mt19937_64 clickRng(channel.seed ^ 0x9e3779b97f4a7c15ULL);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::uniform_int_distribution<int> length(1, 3);
        std::bernoulli_distribution high(0.5);
        const double chance = channel.clicksPerSecond / SampleRate;
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            if (uniform(clickRng) >= chance)
                continue;
            const std::uint8_t value = high(clickRng) ? 255 : 0;
            for (int k = length(clickRng); k > 0 && n < bytes.size(); --k)
                bytes[n++] = value;
        }
    }
    return bytes;
}

}  // namespace nimbrel::channel
