// SPDX-License-Identifier: GPL-3.0-or-later
// Channel simulator; see channel.h.
#include "tests/channel/channel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>

#include "core/rx/robust/windowed_sinc.h"
#include "core/tx/synthesiser.h"

namespace nimbrel::channel {

// Builds the samples a receiver would hear from a list of pictures, passing them through a chain
// of simulated radio impairments. The pictures become phase steps, then a sine wave, and
// ChannelSignal applies clock error, level, fading, interference, noise, filter and codec in that
// order, working in doubles around zero. Simulate turns the result into bytes and adds clicks
// last. Random parts draw from generators seeded from the channel's one seed, so turning one
// impairment on does not change the draws of another.
Transmission Transmission::Still(const TxPicture& picture, int frames) {
    return Transmission{std::vector<TxPicture>(static_cast<std::size_t>(frames), picture)};
}

// Starts with a in every frame and overwrites the tail with b. changeAt must not be negative; 0
// gives b throughout, and frames or more leaves a throughout.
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
        // Each frame opens with one whole line of sync, before the picture rows.
        steps.insert(steps.end(), SamplesPerLine, SyncStep);
        for (int row = 0; row < PictureLinesPerFrame; ++row) {
            // The synthesiser's column grid; columns 0-2 are the line sync pulse.
            for (int i = 0; i < SamplesPerLine; ++i) {
                const int k = TxColumnGrid.columnOfSample[i];
                // The picture's own columns 0 to 2 are never read, because the sync pulse takes
                // their place.
                steps.push_back(k <= 2 ? SyncStep : PixelStep(picture[row * TxPictureWidth + k]));
            }
        }
    }
    return steps;
}

// Integrates the steps into a running phase, so the tone changes frequency without a jump inside a
// frame. Mistuning adds the same amount to every step: 110.25 Hz adds 2 pi * 0.01 = 0.0628 radians
// per sample at 11025 Hz.
std::vector<double> TransmittedSignal(const Transmission& tx, double tuningHz) {
    const std::vector<double> steps = TransmittedSteps(tx);
    const double shift = 2.0 * std::numbers::pi * tuningHz / SampleRate;
    std::vector<double> signal(steps.size());
    double phase = 0.0;
    for (std::size_t n = 0; n < steps.size(); ++n) {
        // The restart counts samples on the sender's clock, so it must happen here, before any
        // resampling changes the frame length.
        if (n % SamplesPerFrame == 0)
            phase = 0.0;
        // With no mistuning the bracketed sum is exactly the step, so no extra rounding enters the
        // phase.
        phase = phase + (steps[n] + shift);
        if (phase >= PhaseWrap)
            phase = phase - PhaseWrap;
        // A tuningHz far enough below zero can make the step negative, so the phase is wrapped at
        // the lower end too.
        if (phase < 0.0)
            phase = phase + PhaseWrap;
        signal[n] = std::sin(phase) * TxAmplitude;
    }
    return signal;
}

namespace {

// Windowed-sinc interpolation kernel: HalfWidth taps either side, tabulated at Phases
// fractional positions and interpolated linearly between them, each phase's taps scaled to
// sum to 1. For a clock factor near 1: cut-off 0.45 of the sample rate (4961 Hz), 24 taps either
// side; for a lower output rate the cut-off falls and the kernel widens with the rate's ratio.
constexpr int Phases = 512;

struct Kernel {
    int halfWidth;
    // taps[p * 2 halfWidth + j] is the weight of x[i0 - halfWidth + 1 + j] at fraction
    // p / Phases past i0.
    std::vector<double> taps;

    // halfWidth must stay declared before taps, since the size of taps is computed from the
    // member. There are Phases + 1 rows, the last at fraction 1, so that interpolation from row
    // 511 still has a row above it. At halfWidth 24 that is 513 rows of 48 weights.
    Kernel(int halfWidthTaps, double cutoff)
        : halfWidth(halfWidthTaps), taps(static_cast<std::size_t>((Phases + 1) * 2 * halfWidth)) {
        for (int p = 0; p <= Phases; ++p) {
            const double frac = static_cast<double>(p) / Phases;
            const std::vector<double> phase =
                robust::LowPassTaps(2 * halfWidth, cutoff, halfWidth - 1 + frac, 2 * halfWidth);
            std::copy(phase.begin(), phase.end(), taps.begin() + p * 2 * halfWidth);
        }
    }
    const double* Phase(int p) const { return taps.data() + p * 2 * halfWidth; }
};

// Evaluates x at n * factor by weighting the samples around that position. factor must be above 0.
// At t = 10.3 the fraction gives 0.3 * 512 = 153.6, so rows 153 and 154 are mixed 0.4 to 0.6, and
// with halfWidth 24 the weights cover x[-13] to x[34].
std::vector<double> ResampleWith(const std::vector<double>& x, double factor,
                                 const Kernel& kernel) {
    // Without this return, x.size() - 1 would wrap round to a huge unsigned number.
    if (x.empty())
        return {};
    // Counts the positions that do not pass the last sample: 10 samples at factor 2 give 9 / 2 =
    // 4, plus 1, so outputs at 0, 2, 4, 6 and 8.
    const auto length = static_cast<std::size_t>(static_cast<double>(x.size() - 1) / factor) + 1;
    std::vector<double> out(length);
    const auto size = static_cast<std::ptrdiff_t>(x.size());
    const int width = 2 * kernel.halfWidth;
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) * factor;
        const double whole = std::floor(t);
        const double where = (t - whole) * Phases;
        const int p = std::min(static_cast<int>(where), Phases - 1);
        const double mix = where - p;
        const double* a = kernel.Phase(p);
        const double* b = kernel.Phase(p + 1);
        const auto first = static_cast<std::ptrdiff_t>(whole) - kernel.halfWidth + 1;
        double y = 0.0;
        for (int j = 0; j < width; ++j) {
            const std::ptrdiff_t i = first + j;
            // Samples beyond either end count as silence and the remaining weights are not
            // rescaled, so the output falls off slightly at the ends.
            if (i < 0 || i >= size)
                continue;
            y += (a[j] + mix * (b[j] - a[j])) * x[static_cast<std::size_t>(i)];
        }
        out[n] = y;
    }
    return out;
}

// A seed of its own for each random part of the channel, from the channel's seed.
std::uint64_t Derive(std::uint64_t seed, std::uint64_t part) {
    // The unsigned arithmetic is meant to wrap. Adding 1 to part makes part 0 differ from the bare
    // seed as well.
    std::uint64_t z = seed + 0x9e3779b97f4a7c15ULL * (part + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// y[n] = sum over m of taps[m] x[n + centre - m]: a filter whose tap `centre` is the present
// sample, so that a symmetric filter adds no delay.
std::vector<double> Convolve(const std::vector<double>& x, const std::vector<double>& taps,
                             int centre) {
    std::vector<double> y(x.size(), 0.0);
    const auto size = static_cast<std::ptrdiff_t>(x.size());
    const auto count = static_cast<std::ptrdiff_t>(taps.size());
    for (std::ptrdiff_t n = 0; n < size; ++n) {
        // lo and hi keep n + centre - m inside x, which treats everything outside as zero. With 10
        // samples, 5 taps and centre 2, n = 0 uses taps 0 to 2 on x[2] down to x[0].
        const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, n + centre - size + 1);
        const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(count - 1, n + centre);
        double sum = 0.0;
        for (std::ptrdiff_t m = lo; m <= hi; ++m)
            sum += taps[static_cast<std::size_t>(m)] * x[static_cast<std::size_t>(n + centre - m)];
        y[static_cast<std::size_t>(n)] = sum;
    }
    return y;
}

constexpr double Pi = std::numbers::pi;

}  // namespace

std::vector<double> Resample(const std::vector<double>& x, double factor) {
    // The table is built on the first call and shared by later ones, as it does not depend on
    // factor.
    static const Kernel kernel(24, 0.45);
    return ResampleWith(x, factor, kernel);
}

// When the rate falls, the cut-off must fall with it or high tones would alias. From 11025 to 8000
// Hz the factor is 1.378, giving 34 taps either side and a cut-off of 0.45 / 1.378 = 0.327 of the
// input rate, which is 3600 Hz.
std::vector<double> ResampleRate(const std::vector<double>& x, double fromHz, double toHz) {
    const double factor = fromHz / toHz;
    if (factor <= 1.0)
        return Resample(x, factor);
    const Kernel kernel(static_cast<int>(std::ceil(24 * factor)), 0.45 / factor);
    return ResampleWith(x, factor, kernel);
}

// Each pair is the delay in milliseconds, then the spread in Hz, following the field order of
// Fading.
Fading Watterson(FadingPreset preset) {
    switch (preset) {
        case FadingPreset::Good:
            return {0.5, 0.1};
        case FadingPreset::Moderate:
            return {1.0, 0.5};
        case FadingPreset::Poor:
            return {2.0, 1.0};
        case FadingPreset::Flutter:
            return {0.5, 10.0};
        case FadingPreset::Disturbed:
            return {4.0, 2.0};
    }
    // Reached only for a value outside the enumerators; the default Fading has no spread, so Fade
    // passes the signal through.
    return {};
}

std::string_view FadingName(FadingPreset preset) {
    switch (preset) {
        case FadingPreset::Good:
            return "CCIR good";
        case FadingPreset::Moderate:
            return "CCIR moderate";
        case FadingPreset::Poor:
            return "CCIR poor";
        case FadingPreset::Flutter:
            return "CCIR flutter";
        case FadingPreset::Disturbed:
            return "CCIR disturbed";
    }
    return "?";
}

// Scaling the rate with the spread keeps the filter in DopplerGains the same size for every
// spread: its width is 32 / (sqrt 2 pi) = 7.2 samples, so 59 taps.
double DopplerRate(double spreadHz) {
    return 32.0 * spreadHz;
}

// spreadHz must be above 0, because it ends up in a divisor; Fade returns early otherwise.
std::vector<std::complex<double>> DopplerGains(double spreadHz, double rateHz, std::size_t count,
                                               std::uint64_t seed) {
    // Complex white noise through a Gaussian filter: a Gaussian impulse response of standard
    // deviation 1 / (2 sqrt 2 pi sigma) seconds has the power response exp(-f^2 / 2 sigma^2).
    const double sigma = spreadHz / 2.0;
    const double width = rateHz / (2.0 * std::numbers::sqrt2 * Pi * sigma);  // in samples
    // The response is cut at four standard deviations, where it has dropped to exp(-8), about
    // 0.0003 of its peak.
    const int half = static_cast<int>(std::ceil(4.0 * width));
    std::vector<double> taps(static_cast<std::size_t>(2 * half + 1));
    double energy = 0.0;
    for (int i = -half; i <= half; ++i) {
        const double h = std::exp(-0.5 * (i / width) * (i / width));
        taps[static_cast<std::size_t>(i + half)] = h;
        energy += h * h;
    }
    for (double& h : taps)
        h /= std::sqrt(energy);  // unit power out for unit power in

    std::mt19937_64 rng(seed);
    // Half the variance goes to the real part and half to the imaginary part, so each complex
    // value has a mean power of 1.
    std::normal_distribution<double> part(0.0, std::sqrt(0.5));
    // The extra values let the filter window be full for the first and the last gain, so the gains
    // have no fade-in.
    std::vector<std::complex<double>> white(count + taps.size());
    for (auto& w : white)
        w = {part(rng), part(rng)};
    std::vector<std::complex<double>> gains(count);
    for (std::size_t n = 0; n < count; ++n) {
        std::complex<double> g = 0.0;
        for (std::size_t m = 0; m < taps.size(); ++m)
            g += taps[m] * white[n + m];
        gains[n] = g;
    }
    return gains;
}

// Needs the analytic signal because multiplying by a complex gain then shifts phase as well as
// amplitude, which a real signal alone cannot show. With no spread the input comes back as it is,
// and delayMs then has no effect.
std::vector<double> Fade(const std::vector<double>& x, const Fading& fading, std::uint64_t seed) {
    if (fading.spreadHz <= 0.0 || x.empty())
        return x;
    // Each path's analytic signal by a complex band-pass over 0.01-0.49 of the sample rate
    // (110-5400 Hz, positive frequencies only, gain 2): a windowed low-pass moved up to a quarter
    // of the rate. The second path's filter is the same one delayed by a fraction of samples.
    constexpr int Taps = 255;
    constexpr double Span = Taps - 1;
    const double delay = fading.delayMs * 1e-3 * SampleRate;
    const int centre = Taps / 2;
    // The taps grow by the delay rounded up, so the shifted response keeps its tail: 0.5 ms is
    // 5.51 samples and gives 261 taps. Convolving both paths around the same centre leaves the
    // first undelayed and the second late by exactly d.
    const auto analytic = [&](double d) {
        const int count = Taps + static_cast<int>(std::ceil(d));
        std::vector<double> re(static_cast<std::size_t>(count)), im(re.size());
        for (int m = 0; m < count; ++m) {
            const double t = m - centre - d;
            const double h = 2.0 * robust::WindowedSinc(t, 0.24, Span);
            re[static_cast<std::size_t>(m)] = h * std::cos(2 * Pi * 0.25 * t);
            im[static_cast<std::size_t>(m)] = h * std::sin(2 * Pi * 0.25 * t);
        }
        return std::pair{Convolve(x, re, centre), Convolve(x, im, centre)};
    };
    const auto [re1, im1] = analytic(0.0);
    const auto [re2, im2] = analytic(delay);

    const double rate = DopplerRate(fading.spreadHz);
    // The extra 2 covers the read of k + 1 at the last sample. For 11025 samples and a 1 Hz spread
    // there are 32 + 2 gains, and the last sample lies at 31.997, between gains 31 and 32.
    const auto slow =
        static_cast<std::size_t>(static_cast<double>(x.size()) * rate / SampleRate) + 2;
    // The two paths must fade independently, hence a different derived seed for each.
    const auto g1 = DopplerGains(fading.spreadHz, rate, slow, Derive(seed, 1));
    const auto g2 = DopplerGains(fading.spreadHz, rate, slow, Derive(seed, 2));
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double where = static_cast<double>(n) * rate / SampleRate;
        const auto k = static_cast<std::size_t>(where);
        const double mix = where - static_cast<double>(k);
        const std::complex<double> a = g1[k] + mix * (g1[k + 1] - g1[k]);
        const std::complex<double> b = g2[k] + mix * (g2[k + 1] - g2[k]);
        const std::complex<double> out =
            a * std::complex<double>(re1[n], im1[n]) + b * std::complex<double>(re2[n], im2[n]);
        // Two independent paths of unit mean power add up to twice the power, which this division
        // takes back.
        y[n] = out.real() / std::numbers::sqrt2;
    }
    return y;
}

// Every kind starts from the same white sequence for a given seed, and the other two shape it
// afterwards.
std::vector<double> MakeNoise(NoiseKind kind, double whiteVariance, std::size_t count,
                              std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const double deviation = std::sqrt(whiteVariance);
    std::normal_distribution<double> normal(0.0, deviation);
    std::vector<double> noise(count);
    for (double& v : noise)
        v = normal(rng);
    if (kind == NoiseKind::Passband) {
        // 255 taps: about 240 Hz from pass to stop; half power at 300 and 2700 Hz.
        static const std::vector<double> band =
            robust::BandPassTaps(255, 300.0 / SampleRate, 2700.0 / SampleRate);
        // 127 is the middle of the 255 taps, so the noise is not shifted in time.
        noise = Convolve(noise, band, 127);
    } else if (kind == NoiseKind::Pink) {
        // Paul Kellet's filter: sums of one-pole low-passes, within 0.05 dB of 1 / f from
        // about 10 Hz to the Nyquist frequency; then scaled to white noise's power.
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, power = 0;
        for (double& v : noise) {
            const double w = v;
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
            // Set after the output is formed, so b6 carries the previous sample's share into the
            // next sum.
            b6 = w * 0.115926;
            power += v * v;
        }
        // Scales by the power measured in this very run, so the mean power comes out at
        // whiteVariance rather than near it. With variance 4, 100 samples and a summed power of
        // 1600, the scale is sqrt(400 / 1600) = 0.5. The test on count avoids dividing 0 by 0.
        const double scale = count > 0 ? std::sqrt(whiteVariance * count / power) : 1.0;
        for (double& v : noise)
            v *= scale;
    }
    return noise;
}

namespace {

// One biquad section (Robert Bristow-Johnson's forms by the bilinear transform), transposed
// direct form II.
struct Biquad {
    // Make fills these by position, so their order must not change. The coefficients are already
    // divided by a0, which is why a0 is not kept.
    double b0, b1, b2, a1, a2;
    // Memory between samples: a section belongs to one signal and must see its samples in order.
    double z1 = 0, z2 = 0;

    // The low-pass has gain 1 at 0 Hz, as its numerator and denominator both sum to 2 (1 - c) /
    // a0; the high-pass numerator sums to 0 there.
    static Biquad Make(bool highPass, double hz, double q) {
        const double w = 2 * Pi * hz / SampleRate;
        const double c = std::cos(w), alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha;
        const double edge = highPass ? (1 + c) / 2 : (1 - c) / 2;
        return {edge / a0, (highPass ? -2 : 2) * edge / a0, edge / a0, -2 * c / a0,
                (1 - alpha) / a0};
    }
    double Step(double x) {
        const double y = b0 * x + z1;
        // z1 takes the old z2, so it must be updated first.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The sections of a Butterworth filter of an even order: pole pair k has
// Q = 1 / (2 cos((2k - 1) pi / 2 order)).
void AddButterworth(std::vector<Biquad>& sections, bool highPass, double hz, int order) {
    // Each pass adds one second-order section. Order 4 gives Q = 0.541 and 1.307; the sections
    // share the corner frequency and only together have the flat Butterworth response.
    for (int k = 1; k <= order / 2; ++k)
        sections.push_back(
            Biquad::Make(highPass, hz, 1.0 / (2.0 * std::cos((2 * k - 1) * Pi / (2 * order)))));
}

}  // namespace

// Runs each sample through six sections in series, two high-pass and four low-pass. The sections
// are made afresh on each call, so filtering starts from silence and a signal must be passed
// whole, not in pieces.
std::vector<double> SsbFilter(const std::vector<double>& x) {
    std::vector<Biquad> sections;
    AddButterworth(sections, true, 300.0, 4);
    AddButterworth(sections, false, 2700.0, 8);
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        double v = x[n];
        for (Biquad& s : sections)
            v = s.Step(v);
        y[n] = v;
    }
    return y;
}

// The SNR counts only the noise within 3000 Hz, while white noise spreads over 5512.5 Hz, so the
// total must be larger. A signal power of 5000 at 10 dB allows 500 in the band and needs 500 *
// 5512.5 / 3000 = 918.75 overall.
double NoisePower(double signalPower, double snrDb) {
    const double bandShare = 3000.0 / (SampleRate / 2.0);
    return signalPower / std::pow(10.0, snrDb / 10.0) / bandShare;
}

std::vector<double> ChannelSignal(const Transmission& tx, const Channel& channel) {
    // The silence goes in before resampling, so the clock error stretches or shrinks it too. A
    // negative leadIn counts as 0.
    std::vector<double> signal(static_cast<std::size_t>(std::max(channel.leadIn, 0)), 0.0);
    const std::vector<double> frames = TransmittedSignal(tx, channel.tuningHz);
    signal.insert(signal.end(), frames.begin(), frames.end());
    // At +100 ppm the factor is 1.0001, and a frame of 7920 samples shrinks to about 7919.2.
    if (channel.ppm != 0.0)
        signal = Resample(signal, 1.0 + channel.ppm / 1e6);
    for (double& v : signal)
        v = v * channel.level;
    signal = Fade(signal, channel.fading, Derive(channel.seed, 10));

    // Added after level and Fade, so the carrier neither fades nor follows channel.level; its
    // strength is set against TxAmplitude alone. The starting phase is random but fixed by the
    // seed.
    if (channel.carrierLevel > 0.0) {
        std::mt19937_64 rng(Derive(channel.seed, 11));
        const double phase = std::uniform_real_distribution<double>(0.0, 2 * Pi)(rng);
        const double step = 2 * Pi * channel.carrierHz / SampleRate;
        const double amplitude = channel.carrierLevel * TxAmplitude;
        for (std::size_t n = 0; n < signal.size(); ++n)
            signal[n] += amplitude * std::sin(phase + step * static_cast<double>(n));
    }
    // Speech() is called only when speech is wanted. Otherwise the reference is bound to signal as
    // a placeholder, which the next condition keeps from being read.
    const std::vector<double>& speech = channel.speechLevel > 0.0 ? Speech() : signal;
    if (channel.speechLevel > 0.0 && !speech.empty()) {
        std::mt19937_64 rng(Derive(channel.seed, 12));
        // Starts at a random point in the speech and wraps to its beginning, so it lasts for any
        // signal length.
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, speech.size() - 1)(rng);
        const double amplitude = channel.speechLevel * TxAmplitude;
        for (double& v : signal) {
            v += amplitude * speech[at];
            at = at + 1 == speech.size() ? 0 : at + 1;
        }
    }

    if (std::isfinite(channel.snrDb)) {
        // The nominal power of a sine, amplitude squared over 2, times the level squared. It is
        // not measured, so lead-in silence and fades leave the noise level unchanged.
        const double signalPower = TxAmplitude * TxAmplitude / 2.0 * channel.level * channel.level;
        const std::vector<double> noise = MakeNoise(
            channel.noise, NoisePower(signalPower, channel.snrDb), signal.size(), channel.seed);
        for (std::size_t n = 0; n < signal.size(); ++n)
            signal[n] = signal[n] + noise[n];
    }
    // Must follow the noise and interference, because a receiver's filter acts on everything it
    // hears.
    if (channel.ssbFilter)
        signal = SsbFilter(signal);
    if (channel.codec != Codec::None)
        signal = ThroughCodec(signal, channel.codec);
    return signal;
}

std::vector<std::uint8_t> Simulate(const Transmission& tx, const Channel& channel) {
    const std::vector<double> signal = ChannelSignal(tx, channel);
    std::vector<std::uint8_t> bytes(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n) {
        // The first clamp keeps the value within int's range before the cast, which is undefined
        // for a double that does not fit. The cast cuts towards zero, so 300 becomes 256 and then
        // 255, and -0.5 becomes 0.
        const double v = std::clamp(signal[n] + ZeroLine, -1.0, 256.0);
        bytes[n] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
    }

    if (channel.clicksPerSecond > 0.0) {
        // A separate generator, so turning clicks on leaves the noise under them unchanged.
        std::mt19937_64 clickRng(channel.seed ^ 0x9e3779b97f4a7c15ULL);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::uniform_int_distribution<int> length(1, 3);
        std::bernoulli_distribution high(0.5);
        const double chance = channel.clicksPerSecond / SampleRate;
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            if (uniform(clickRng) >= chance)
                continue;
            const std::uint8_t value = high(clickRng) ? 255 : 0;
            // Moves n along while writing 1 to 3 samples, stopping at the end of the buffer. The
            // outer loop's own step then leaves at least one untouched sample before the next
            // click.
            for (int k = length(clickRng); k > 0 && n < bytes.size(); --k)
                bytes[n++] = value;
        }
    }
    return bytes;
}

// Asks for count samples of lead-in and no frames, so only silence enters the channel. The noise
// is as strong as with a picture, since its power comes from the nominal amplitude.
std::vector<std::uint8_t> SignalLess(const Channel& channel, std::size_t count) {
    Channel alone = channel;
    alone.leadIn = static_cast<int>(count);
    return Simulate(Transmission{}, alone);
}

}  // namespace nimbrel::channel
