// SPDX-License-Identifier: GPL-3.0-or-later
// Carrier notch; see carrier_notch.h.
#include "core/rx/robust/carrier_notch.h"

#include <algorithm>
#include <cmath>

#include "core/rx/robust/fft.h"
#include "core/rx/robust/windowed_sinc.h"

namespace nimbrel::robust {

namespace {

constexpr double Rate = 11025.0;
constexpr double Pi = 3.14159265358979323846;
constexpr double MixHz = 0.5 * (CarrierLowestHz + CarrierHighestHz);
// Decimated by 4 to 2756 Hz: the band searched, +-575 Hz about the mixer, stays clear of the
// aliases of everything above 2180 Hz from it, which the low-pass takes down first.
constexpr std::size_t Decimation = 4;
constexpr int LowPassLength = 17;
constexpr std::size_t FftSize = 4096;  // 1.49 s, 0.67 Hz a bin
// A carrier's line: this far above the median of the bins within NeighbourHz of it, and at
// least this share of the whole input's power (a carrier of a sixth of the signal's amplitude and
// more: the lines of a clean still picture's sync pulses, which repeat line after line, stay some
// 3-7 dB below it).
constexpr double AboveNeighboursDb = 20.0;
constexpr double NeighbourHz = 25.0;
constexpr double LeastShareDb = -16.0;
// Two blocks' lines are the same carrier within this.
constexpr double SameHz = 1.0;
// The notch's pole radius: about 1.8 Hz wide at -3 dB, so that a carrier 5 Hz from the sync tone
// takes no more than 2% of it.
constexpr double PoleRadius = 0.9995;

const std::vector<double>& LowPass() {
    static const std::vector<double> taps =
        LowPassTaps(LowPassLength, 900.0 / Rate, (LowPassLength - 1) / 2.0, LowPassLength - 1);
    return taps;
}

// The Hann window over a block, made once.
const std::vector<double>& Window() {
    static const std::vector<double> w = [] {
        std::vector<double> t(FftSize);
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = 0.5 - 0.5 * std::cos(2.0 * Pi * static_cast<double>(i) / FftSize);
        return t;
    }();
    return w;
}

// The mixer: 875 Hz is 5 / 63 of the sample rate, so e^(-2 pi i 875 t / 11025) repeats every
// 63 samples; made once.
constexpr std::size_t MixerPeriod = 63;
static_assert(MixHz * MixerPeriod / Rate == 5.0);
const std::vector<std::complex<double>>& Mixer() {
    static const std::vector<std::complex<double>> m = [] {
        std::vector<std::complex<double>> t(MixerPeriod);
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = std::polar(1.0, -2.0 * Pi * MixHz * static_cast<double>(i) / Rate);
        return t;
    }();
    return m;
}

// The FFT's twiddle factors, made once.
const std::vector<std::complex<double>>& Twiddles() {
    static const std::vector<std::complex<double>> w = FftTwiddles(FftSize);
    return w;
}

void SetNotch(CarrierNotch& n, double hz) {
    n.notchHz = hz;
    const double c = 2.0 * std::cos(2.0 * Pi * hz / Rate);
    n.b1 = -c;
    n.a1 = PoleRadius * c;
    n.a2 = -PoleRadius * PoleRadius;
}

// The line found in one block's decimated samples: its frequency in Hz, or 0 for none.
double FindCarrier(const std::vector<std::complex<double>>& block, double blockPower) {
    const std::size_t n = block.size();
    std::vector<std::complex<double>> a(n);
    const std::vector<double>& window = Window();
    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = block[i] * window[i];
        windowSum += window[i];
    }
    Fft(a.data(), n, Twiddles().data());
    const double binHz = Rate / Decimation / static_cast<double>(n);
    const auto bin = [&](double hz) {  // hz above or below the mixer
        return static_cast<long>(std::lround(hz / binHz));
    };
    const auto power = [&](long k) {
        return std::norm(a[static_cast<std::size_t>(
            (k % static_cast<long>(n) + static_cast<long>(n)) % static_cast<long>(n))]);
    };
    const long lo = bin(CarrierLowestHz - MixHz), hi = bin(CarrierHighestHz - MixHz);
    long best = lo;
    for (long k = lo; k <= hi; ++k)
        if (power(k) > power(best))
            best = k;
    // A tone of amplitude A (A cos) reads |A / 2 * windowSum|^2 in its bin after the mixer.
    const double tonePower = 2.0 * power(best) / (windowSum * windowSum);
    if (blockPower <= 0.0 || 10.0 * std::log10(tonePower / blockPower) < LeastShareDb)
        return 0.0;
    std::vector<double> around;
    const long reach = bin(NeighbourHz);
    for (long k = best - reach; k <= best + reach; ++k)
        if (std::abs(k - best) > 2)
            around.push_back(power(k));
    std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
    const double median = around[around.size() / 2];
    if (median > 0.0 && 10.0 * std::log10(power(best) / median) < AboveNeighboursDb)
        return 0.0;
    // The line's centre between bins, from the parabola through the log powers around it.
    const double l = std::log(power(best - 1) + 1e-300), m = std::log(power(best) + 1e-300),
                 r = std::log(power(best + 1) + 1e-300);
    const double d = l - 2.0 * m + r;
    const double offset = d < 0.0 ? std::clamp(0.5 * (l - r) / d, -0.5, 0.5) : 0.0;
    return MixHz + (static_cast<double>(best) + offset) * binHz;
}

}  // namespace

CarrierNotch::CarrierNotch() : mixed(2 * LowPassLength) {
    block.reserve(FftSize);
}

namespace {

// A block's line found or not: the notch set, kept or dropped.
void Decide(CarrierNotch& n, double hz) {
    if (hz > 0.0 && n.candidateHz > 0.0 && std::abs(hz - n.candidateHz) <= SameHz)
        ++n.seen;
    else
        n.seen = hz > 0.0 ? 1 : 0;
    n.candidateHz = hz;
    if (hz > 0.0 && n.seen >= 2) {
        n.missed = 0;
        if (std::abs(hz - n.notchHz) > 0.05)
            SetNotch(n, hz);
    } else if (n.notchHz > 0.0 && ++n.missed >= 2) {
        n.notchHz = 0.0;
        n.x1 = n.x2 = n.y1 = n.y2 = 0.0;
    }
}

}  // namespace

void CarrierNotchBlock(CarrierNotch& n, int* samples, std::size_t count) {
    const std::vector<double>& taps = LowPass();
    const std::complex<double>* mixer = Mixer().data();
    // The state in locals through the loop: the compiler cannot keep members of n in registers
    // while it stores through the ring.
    std::size_t phase = n.mixerPhase, next = n.next, since = n.sinceOutput;
    double power = n.blockPower;
    std::complex<double>* ring = n.mixed.data();
    std::size_t skip = n.skip;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        if (skip > 0) {
            --skip;
        } else {
            // The search sees the input as it comes, the notch or not.
            ring[next] = ring[next + LowPassLength] = x * mixer[phase];
            if (++phase == MixerPeriod)
                phase = 0;
            if (++next == LowPassLength)
                next = 0;
            power += x * x;
            if (++since == Decimation) {
                since = 0;
                // Oldest first: the ring from next on.
                const std::complex<double>* h = ring + next;
                double re = 0.0, im = 0.0;
                for (std::size_t k = 0; k < LowPassLength; ++k) {
                    re += taps[k] * h[k].real();
                    im += taps[k] * h[k].imag();
                }
                n.block.emplace_back(re, im);
                if (n.block.size() == FftSize) {
                    Decide(n, FindCarrier(n.block, power / (FftSize * Decimation)));
                    n.block.clear();
                    power = 0.0;
                    skip = FftSize * Decimation;
                }
            }
        }
        if (n.notchHz > 0.0) {
            const double y = x + n.b1 * n.x1 + n.x2 + n.a1 * n.y1 + n.a2 * n.y2;
            n.x2 = n.x1;
            n.x1 = x;
            n.y2 = n.y1;
            n.y1 = y;
            samples[i] = static_cast<int>(std::lround(std::clamp(y, -127.0, 127.0)));
        }
    }
    n.mixerPhase = phase;
    n.skip = skip;
    n.next = next;
    n.sinceOutput = since;
    n.blockPower = power;
}

}  // namespace nimbrel::robust
