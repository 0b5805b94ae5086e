// The discriminator and the LevelTracker.
#include "rx/demodulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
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
        if (phase >= 6.283185307) phase = phase - 6.283185307;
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
        if (static_cast<int>(n) >= skip) values.push_back(v);
    }
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
    auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return {mean, *lo, *hi};
}

TEST(Demodulator, SilenceGivesExactZeros) {
    Demodulator d;
    for (int n = 0; n < 500; ++n) ASSERT_EQ(Demodulate(d, 0), 0.0f) << n;
    EXPECT_EQ(d.level.peak, -0.01f);
    EXPECT_EQ(d.level.trough, 0.01f);
    EXPECT_EQ(InputLevel(d.level), 0);
}

TEST(Demodulator, FirstSampleAfterLongSilenceGivesZero) {
    Demodulator d;
    for (int v : Tone(1.0, 300)) Demodulate(d, v);
    for (int n = 0; n < 45; ++n) Demodulate(d, 0);
    for (float h : d.highPassHistory) EXPECT_EQ(h, 0.0f);
    for (float q : d.qLine) EXPECT_EQ(q, 0.0f);
    EXPECT_EQ(Demodulate(d, 90), 0.0f);
}

TEST(Demodulator, OscillatorPhaseWrapsOnce) {
    Demodulator d;
    const double expected[6] = {1.13977304, 2.27954608, 3.41931912, 4.55909216, 5.6988652, 0.555452933};
    for (double e : expected) {
        StepRxOscillator(d);
        EXPECT_NEAR(d.RxPhase, e, 1e-9);
    }
}

struct ToneCase {
    double step;
    double value;
};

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
                             return "step" + std::to_string(static_cast<int>(info.param.step * 1e5));
                         });

TEST(Demodulator, SameInputTwiceGivesIdenticalValues) {
    const auto samples = Tone(0.9, 2000, 80.0, 5);
    Demodulator a, b;
    for (int s : samples) ASSERT_EQ(Demodulate(a, s), Demodulate(b, s));
}

TEST(Demodulator, BlockEqualsSampleBySample) {
    // Noise-like input with silence and full-scale runs: the block path must match bit for bit.
    std::vector<std::int8_t> samples;
    std::uint32_t seed = 12345;
    for (int n = 0; n < 20000; ++n) {
        seed = seed * 1664525u + 1013904223u;
        int v = static_cast<int>(seed >> 24) - 128;
        if (n % 3000 < 100) v = 0;
        if (n % 5000 < 30) v = (n & 1) ? 127 : -128;
        samples.push_back(static_cast<std::int8_t>(v));
    }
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
    EXPECT_EQ(a.level.peak, b.level.peak);
    EXPECT_EQ(a.level.trough, b.level.trough);
    EXPECT_EQ(a.RxPhase, b.RxPhase);
}

TEST(LevelTracker, PeakDecaysAfterASample) {
    LevelTracker level;
    for (int n = 0; n < 10; ++n) UpdateLevelTracker(level, 0);
    UpdateLevelTracker(level, 100);
    EXPECT_NEAR(level.peak, 99.99f, 1e-4);
    for (int n = 0; n < 500; ++n) UpdateLevelTracker(level, 0);
    EXPECT_NEAR(level.peak, 95.0f, 0.02);
}

TEST(LevelTracker, InputLevel) {
    struct Case { double amplitude; int offset; int lo, hi; } cases[] = {
        {100.0, 0, 99, 99}, {50.0, 0, 48, 49}};
    for (auto c : cases) {
        Demodulator d;
        for (int s : Tone(0.854, 5000, c.amplitude, c.offset)) Demodulate(d, s);
        EXPECT_GE(InputLevel(d.level), c.lo);
        EXPECT_LE(InputLevel(d.level), c.hi);
    }
    LevelTracker empty;
    EXPECT_EQ(InputLevel(empty), 0);
    LevelTracker negative;
    for (int n = 0; n < 20000; ++n) UpdateLevelTracker(negative, -60 - (n % 10));
    EXPECT_LT(InputLevel(negative), 0);
}

}  // namespace
}  // namespace nimbrel
