// SPDX-License-Identifier: GPL-3.0-or-later
// Carrier notch; see carrier_notch.h.
#include "core/rx/robust/carrier_notch.h"

#include <algorithm>
#include <cmath>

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

// In-place radix-2 FFT of a power-of-two length.
void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * Pi / static_cast<double>(len);
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w(std::cos(angle * static_cast<double>(k)),
                                             std::sin(angle * static_cast<double>(k)));
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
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
    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * Pi * static_cast<double>(i) / n);
        a[i] = block[i] * w;
        windowSum += w;
    }
    Fft(a);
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

void CarrierNotchBlock(CarrierNotch& n, int* samples, std::size_t count) {
    const std::vector<double>& taps = LowPass();
    const std::complex<double> step = std::polar(1.0, -2.0 * Pi * MixHz / Rate);
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        // The search sees the input as it comes, the notch or not.
        const std::complex<double> m = x * n.phasor;
        n.mixed[n.next] = n.mixed[n.next + LowPassLength] = m;
        n.next = (n.next + 1) % LowPassLength;
        n.phasor *= step;
        if (++n.sinceRenormalised == 1024) {
            n.phasor /= std::abs(n.phasor);
            n.sinceRenormalised = 0;
        }
        n.blockPower += x * x;
        ++n.blockInputs;
        if (++n.sinceOutput == Decimation) {
            n.sinceOutput = 0;
            // Oldest first: the ring from next on.
            const std::complex<double>* h = n.mixed.data() + n.next;
            std::complex<double> sum = 0.0;
            for (std::size_t k = 0; k < taps.size(); ++k)
                sum += taps[k] * h[k];
            n.block.push_back(sum);
            if (n.block.size() == FftSize) {
                const double hz = FindCarrier(n.block, n.blockPower / n.blockInputs);
                if (hz > 0.0 && n.candidateHz > 0.0 && std::abs(hz - n.candidateHz) <= SameHz) {
                    ++n.seen;
                } else {
                    n.seen = hz > 0.0 ? 1 : 0;
                }
                n.candidateHz = hz;
                if (hz > 0.0 && n.seen >= 2) {
                    n.missed = 0;
                    if (std::abs(hz - n.notchHz) > 0.05)
                        SetNotch(n, hz);
                } else if (n.notchHz > 0.0 && ++n.missed >= 2) {
                    n.notchHz = 0.0;
                    n.x1 = n.x2 = n.y1 = n.y2 = 0.0;
                }
                n.block.clear();
                n.blockPower = 0.0;
                n.blockInputs = 0;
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
}

}  // namespace nimbrel::robust
