// SPDX-License-Identifier: GPL-3.0-or-later
// The windowed-sinc designs meet their spectral masks: unit gain in the pass band, half
// amplitude at the cut-off, the Blackman window's stop band beyond the transition.
#include "core/rx/robust/windowed_sinc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace nimbrel::robust {
namespace {

double GainDb(const std::vector<double>& taps, double frequency) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < taps.size(); ++i)
        sum +=
            taps[i] * std::polar(1.0, -2 * std::numbers::pi * frequency * static_cast<double>(i));
    return 20 * std::log10(std::abs(sum));
}

struct MaskPoint {
    double frequency, atLeastDb, atMostDb;
};

void ExpectMask(const std::vector<double>& taps, const std::vector<MaskPoint>& mask) {
    for (const MaskPoint& p : mask) {
        const double g = GainDb(taps, p.frequency);
        EXPECT_GE(g, p.atLeastDb) << p.frequency;
        EXPECT_LE(g, p.atMostDb) << p.frequency;
    }
}

// A Blackman design of N taps is down about 74 dB from 5.5 / N cycles per sample past its
// cut-off on; half amplitude (-6 dB) at the cut-off.
TEST(WindowedSinc, LowPassMeetsItsMask) {
    const std::vector<double> taps = LowPassTaps(101, 0.1, 50, 100);
    ExpectMask(taps, {{0.0, -0.01, 0.01},
                      {0.05, -0.05, 0.05},
                      {0.1, -6.5, -5.5},
                      {0.1 + 5.5 / 101, -300, -70},
                      {0.3, -300, -70},
                      {0.5, -300, -70}});
    double sum = 0;
    for (double w : taps)
        sum += w;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    for (std::size_t i = 0; i < taps.size(); ++i)
        EXPECT_DOUBLE_EQ(taps[i], taps[taps.size() - 1 - i]) << i;
}

TEST(WindowedSinc, BandPassMeetsItsMask) {
    const std::vector<double> taps = BandPassTaps(255, 300.0 / 11025, 2700.0 / 11025);
    ExpectMask(taps, {{0.0, -300, -70},
                      {100.0 / 11025, -300, -50},
                      {300.0 / 11025, -6.5, -5.5},
                      {600.0 / 11025, -0.05, 0.05},
                      {1500.0 / 11025, -0.01, 0.01},
                      {2300.0 / 11025, -0.05, 0.05},
                      {2700.0 / 11025, -6.5, -5.5},
                      {3000.0 / 11025, -300, -70},
                      {0.5, -300, -70}});
}

// A fractional centre delays the response by the fraction: the taps of centre c + 0.5 are the
// continuous design sampled half a tap later, so their group delay is c + 0.5 at low frequency.
TEST(WindowedSinc, FractionalCentreDelaysTheResponse) {
    const std::vector<double> taps = LowPassTaps(48, 0.45, 23.5 + 0.25, 48);
    const double f = 0.01;
    std::complex<double> a = 0, b = 0;
    for (std::size_t i = 0; i < taps.size(); ++i) {
        a += taps[i] * std::polar(1.0, -2 * std::numbers::pi * f * static_cast<double>(i));
        b += taps[i] * std::polar(1.0, -2 * std::numbers::pi * (f + 1e-4) * static_cast<double>(i));
    }
    const double delay = -(std::arg(b) - std::arg(a)) / (2 * std::numbers::pi * 1e-4);
    EXPECT_NEAR(delay, 23.75, 0.01);
}

}  // namespace
}  // namespace nimbrel::robust
