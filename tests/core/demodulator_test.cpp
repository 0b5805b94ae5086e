// SPDX-License-Identifier: GPL-3.0-or-later
// The discriminator and the LevelTracker.
#include "core/rx/demodulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

// A steady tone as the synthesiser makes it: 8-bit samples of amplitude around 128, as signed
// samples; offset and amplitude can be changed.
std::vector<int> Tone(double step, int count, double amplitude = 100.0, int offset = 0) {
    std::vector<int> out;
    double phase = 0.0;
    for (int n = 0; n < count; ++n) {
        phase = phase + step;
        if (phase >= 6.283185307)
            phase = phase - 6.283185307;
        const int byte = static_cast<int>(std::sin(phase) * amplitude + 128.0);
        out.push_back(std::clamp(byte + offset, 0, 255) - 128);
    }
    return out;
}

struct Settled {
    double mean, lo, hi;
};

Settled SettleOn(const std::vector<int>& samples, int skip = 200) {
    Demodulator d;
    std::vector<double> values;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const float v = Demodulate(d, samples[n]);
        if (static_cast<int>(n) >= skip)
            values.push_back(v);
    }
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
    auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return {mean, *lo, *hi};
}

TEST(Demodulator, SilenceGivesExactZeros) {
    Demodulator d;
    for (int n = 0; n < 500; ++n)
        ASSERT_EQ(Demodulate(d, 0), 0.0f) << n;
    EXPECT_EQ(d.level.peak, -0.01f);
    EXPECT_EQ(d.level.trough, 0.01f);
    EXPECT_EQ(InputLevel(d.level), 0);
}

TEST(Demodulator, FirstSampleAfterLongSilenceGivesZero) {
    Demodulator d;
    for (int v : Tone(1.0, 300))
        Demodulate(d, v);
    for (int n = 0; n < 45; ++n)
        Demodulate(d, 0);
    for (float h : d.highPassHistory)
        EXPECT_EQ(h, 0.0f);
    for (float q : d.qLine)
        EXPECT_EQ(q, 0.0f);
    EXPECT_EQ(Demodulate(d, 90), 0.0f);
}

TEST(Demodulator, OscillatorPhaseWrapsOnce) {
    Demodulator d;
    const double expected[6] = {1.13977304, 2.27954608, 3.41931912,
                                4.55909216, 5.6988652,  0.555452933};
    for (double e : expected) {
        StepRxOscillator(d);
        EXPECT_NEAR(d.RxPhase, e, 1e-9);
    }
}

struct ToneCase {
    double step;
    double value;
};

std::string ToneName(const ToneCase& c) {
    return "step" + std::to_string(static_cast<int>(c.step * 1e5));
}
// The case's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const ToneCase& c, std::ostream* os) {
    *os << ToneName(c);
}

class SettledTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(SettledTone, SettlesAtTheTabledValue) {
    const auto c = GetParam();
    const Settled full = SettleOn(Tone(c.step, 3000));
    EXPECT_NEAR(full.mean, c.value, 0.001);
    EXPECT_LT(full.hi - full.lo, 0.02);

    const Settled half = SettleOn(Tone(c.step, 3000, 50.0));
    EXPECT_NEAR(half.mean, c.value, 0.002);

    const Settled offset = SettleOn(Tone(c.step, 3000, 100.0, 20));
    EXPECT_NEAR(offset.mean, c.value, 0.002);
}

INSTANTIATE_TEST_SUITE_P(SignalTones, SettledTone,
                         ::testing::Values(ToneCase{0.683864, -0.4403}, ToneCase{0.854, -0.2819},
                                           ToneCase{1.078, -0.0617}, ToneCase{1.30025, 0.1598},
                                           ToneCase{1.13977304, 0.0}),
                         [](const auto& info) {
                             return "step" +
                                    std::to_string(static_cast<int>(info.param.step * 1e5));
                         });

TEST(Demodulator, SameInputTwiceGivesIdenticalValues) {
    const auto samples = Tone(0.9, 2000, 80.0, 5);
    Demodulator a, b;
    for (int s : samples)
        ASSERT_EQ(Demodulate(a, s), Demodulate(b, s));
}

// Noise-like input with silence and full-scale runs.
std::vector<std::int8_t> NoiseWithRuns(int count) {
    std::vector<std::int8_t> samples;
    std::uint32_t seed = 12345;
    for (int n = 0; n < count; ++n) {
        seed = seed * 1664525u + 1013904223u;
        int v = static_cast<int>(seed >> 24) - 128;
        if (n % 3000 < 100)
            v = 0;
        if (n % 5000 < 30)
            v = (n & 1) ? 127 : -128;
        samples.push_back(static_cast<std::int8_t>(v));
    }
    return samples;
}

// Every member of the state, bit for bit.
void ExpectSameState(const Demodulator& a, const Demodulator& b, std::size_t at) {
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    EXPECT_TRUE(same(a.highPassHistory, b.highPassHistory)) << "high-pass history after " << at;
    EXPECT_TRUE(same(a.qLine, b.qLine)) << "Q line after " << at;
    EXPECT_TRUE(same(a.iLine, b.iLine)) << "I line after " << at;
    EXPECT_TRUE(same(a.RxPhase, b.RxPhase)) << "RxPhase after " << at;
    EXPECT_TRUE(same(a.previousI, b.previousI) && same(a.previousQ, b.previousQ)) << at;
    EXPECT_TRUE(same(a.level.peak, b.level.peak) && same(a.level.trough, b.level.trough)) << at;
}

TEST(Demodulator, BlockEqualsSampleBySample) {
    // The block path must match bit for bit, values and state.
    const auto samples = NoiseWithRuns(20000);
    Demodulator a, b;
    std::vector<float> block(samples.size());
    // Uneven block sizes, so that block edges fall everywhere.
    std::size_t done = 0, size = 1;
    while (done < samples.size()) {
        const std::size_t n = std::min(size, samples.size() - done);
        DemodulateBlock(b, samples.data() + done, n, block.data() + done);
        done += n;
        size = size * 3 % 1031 + 1;
    }
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const float v = Demodulate(a, samples[n]);
        ASSERT_EQ(std::memcmp(&v, &block[n], sizeof v), 0) << "sample " << n;
    }
    ExpectSameState(a, b, samples.size());
}

TEST(Demodulator, BlocksAndSingleSamplesMix) {
    // One demodulator fed alternately by Demodulate and DemodulateBlock (blocks of 0 to 700
    // samples) against one fed sample by sample: the filters must carry over either way.
    const auto samples = NoiseWithRuns(30000);
    Demodulator mixed, plain;
    std::mt19937 rng(99);
    std::size_t done = 0;
    std::vector<float> out(1000);
    while (done < samples.size()) {
        const std::size_t n = std::min<std::size_t>(rng() % 701, samples.size() - done);
        DemodulateBlock(mixed, samples.data() + done, n, out.data());
        for (std::size_t k = 0; k < n; ++k) {
            const float v = Demodulate(plain, samples[done + k]);
            ASSERT_EQ(std::memcmp(&v, &out[k], sizeof v), 0) << "sample " << done + k;
        }
        done += n;
        for (int k = 0; k < 1 + static_cast<int>(rng() % 3) && done < samples.size(); ++k, ++done) {
            const float v = Demodulate(mixed, samples[done]);
            const float w = Demodulate(plain, samples[done]);
            ASSERT_EQ(std::memcmp(&v, &w, sizeof v), 0) << "sample " << done;
        }
        ExpectSameState(mixed, plain, done);
    }
}

#ifdef _WIN32
// mingw-w64's cos is many ulps off next to the multiples of pi/2, so on Windows the oscillator is
// compared with this reference: the sine and cosine of x to within an ulp there too: the remainder against the nearest multiple of
// pi/2 is taken with pi/2 in four parts (each product with k exact), and the library only ever
// sees that remainder, below pi/4, which needs no reduction of its own.
static void ReferenceSinCos(double x, double& s, double& c) {
    const double pio2_1 = 1.57079632673412561417e+00, pio2_2 = 6.07710050630396597660e-11,
                 pio2_3 = 2.02226624871116645580e-21, pio2_3t = 8.47842766036889956997e-32;
    const double k = std::nearbyint(x / (pio2_1 + pio2_2));
    const double d = (((x - k * pio2_1) - k * pio2_2) - k * pio2_3) - k * pio2_3t;
    const double sin_d = std::sin(d), cos_d = std::cos(d);
    switch (static_cast<int>(k) & 3) {
        case 0:
            s = sin_d;
            c = cos_d;
            break;
        case 1:
            s = cos_d;
            c = -sin_d;
            break;
        case 2:
            s = -sin_d;
            c = -cos_d;
            break;
        default:
            s = -cos_d;
            c = sin_d;
            break;
    }
}
#endif

TEST(Demodulator, OscillatorSineAndCosineMatchTheLibrary) {
    // Random phases, the oscillator's own phases, and phases next to multiples of pi/2, where
    // the reduction has to be careful.
    std::vector<double> phases;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> uniform(0.0, RxPhaseWrap);
    for (int n = 0; n < 200000; ++n)
        phases.push_back(uniform(rng));
    Demodulator d;
    for (int n = 0; n < 200000; ++n) {
        StepRxOscillator(d);
        phases.push_back(d.RxPhase);
    }
    const double pi = std::acos(-1.0);
    for (int k = 0; k <= 4; ++k) {
        double below = k * pi / 2, above = below;
        for (int n = 0; n < 100; ++n) {
            if (below >= 0.0)
                phases.push_back(below);
            if (above < RxPhaseWrap)
                phases.push_back(above);
            below = std::nextafter(below, -1.0);
            above = std::nextafter(above, 7.0);
        }
    }
    for (double x : phases) {
        double s, c;
        RxSinCos(x, s, c);
#ifdef _WIN32
        double ref_s, ref_c;
        ReferenceSinCos(x, ref_s, ref_c);
        ASSERT_NEAR(s, ref_s, 1e-15) << x;
        ASSERT_NEAR(c, ref_c, 1e-15) << x;
        ASSERT_LE(std::abs(s - ref_s), 2 * std::abs(std::nextafter(ref_s, 2.0) - ref_s)) << x;
        ASSERT_LE(std::abs(c - ref_c), 2 * std::abs(std::nextafter(ref_c, 2.0) - ref_c)) << x;
#else
        ASSERT_NEAR(s, std::sin(x), 1e-15) << x;
        ASSERT_NEAR(c, std::cos(x), 1e-15) << x;
        // Within two ulps of the library's values, also where they are tiny.
        ASSERT_LE(std::abs(s - std::sin(x)),
                  2 * std::abs(std::nextafter(std::sin(x), 2.0) - std::sin(x)))
            << x;
        ASSERT_LE(std::abs(c - std::cos(x)),
                  2 * std::abs(std::nextafter(std::cos(x), 2.0) - std::cos(x)))
            << x;
#endif
    }
}

TEST(LevelTracker, PeakDecaysAfterASample) {
    LevelTracker level;
    for (int n = 0; n < 10; ++n)
        UpdateLevelTracker(level, 0);
    UpdateLevelTracker(level, 100);
    EXPECT_NEAR(level.peak, 99.99f, 1e-4);
    for (int n = 0; n < 500; ++n)
        UpdateLevelTracker(level, 0);
    EXPECT_NEAR(level.peak, 95.0f, 0.02);
}

TEST(LevelTracker, InputLevel) {
    struct Case {
        double amplitude;
        int offset;
        int lo, hi;
    } cases[] = {{100.0, 0, 99, 99}, {50.0, 0, 48, 49}};
    for (auto c : cases) {
        Demodulator d;
        for (int s : Tone(0.854, 5000, c.amplitude, c.offset))
            Demodulate(d, s);
        EXPECT_GE(InputLevel(d.level), c.lo);
        EXPECT_LE(InputLevel(d.level), c.hi);
    }
    LevelTracker empty;
    EXPECT_EQ(InputLevel(empty), 0);
    LevelTracker negative;
    for (int n = 0; n < 20000; ++n)
        UpdateLevelTracker(negative, -60 - (n % 10));
    EXPECT_LT(InputLevel(negative), 0);
}

}  // namespace
}  // namespace nimbrel
