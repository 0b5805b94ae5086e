// SPDX-License-Identifier: GPL-3.0-or-later
// The tuning display's spectrum: where a tone shows, and how strong.
#include "core/rx/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace nimbrel {
namespace {

// Samples are taken at 11025 a second and stored as unsigned bytes centred on 128, so amplitude
// 100 swings between 28 and 228. Rounding is coarse for a weak tone: at amplitude 1 only 127, 128
// and 129 are left.
std::vector<std::uint8_t> Tone(double hz, double amplitude, int count) {
    std::vector<std::uint8_t> bytes(count);
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(
            std::lround(128 + amplitude * std::sin(2 * std::numbers::pi * hz * i / 11025)));
    return bytes;
}

TEST(Spectrum, ToneShowsInItsBinAtItsStrength) {
    struct Case {
        // Amplitude 100 stands for 0 dB, and the others follow from it: 20 * log10(10 / 100) = -20
        // and 20 * log10(1 / 100) = -40.
        double hz, amplitude, decibels;
    } cases[] = {{1200, 100, 0}, {1500, 100, 0}, {2280, 10, -20}, {1900, 1, -40}};
    for (const Case& c : cases) {
        Spectrum spectrum;
        std::vector<float> last;
        int rows = 0;
        const auto tone = Tone(c.hz, c.amplitude, 4 * SpectrumSize);
        spectrum.Process(tone.data(), tone.size(), [&](std::span<const float> row) {
            last.assign(row.begin(), row.end());
            ++rows;
        });
        // The first row once SpectrumSize samples are in, then one every SpectrumHop.
        EXPECT_EQ(rows, 1 + (4 * SpectrumSize - SpectrumSize) / SpectrumHop) << c.hz;
        ASSERT_EQ(last.size(), static_cast<std::size_t>(SpectrumBins));
        const int peak =
            static_cast<int>(std::max_element(last.begin(), last.end()) - last.begin());
        // Half a bin is the furthest a tone can lie from the nearest bin's centre; the 0.01 Hz on
        // top allows for rounding.
        EXPECT_NEAR(SpectrumBinHz(peak), c.hz, SpectrumBinHz(1) / 2 + 0.01) << c.hz;
        // Between bins the Hann window loses up to 1.4 dB; rounding to bytes adds noise.
        EXPECT_NEAR(last[peak], c.decibels, 1.6) << c.hz;
        EXPECT_LT(last[SpectrumBins / 8], c.decibels - 40) << "far from the tone: " << c.hz;
    }
}

TEST(Spectrum, RowsComeAcrossCallsOfAnySize) {
    const auto tone = Tone(1500, 100, 3 * SpectrumSize);
    Spectrum whole, pieces;
    std::vector<std::vector<float>> a, b;
    whole.Process(tone.data(), tone.size(),
                  [&](std::span<const float> r) { a.emplace_back(r.begin(), r.end()); });
    // 77 samples a call, the last call taking what remains, so a row's samples are spread over
    // many calls and have to be carried from one to the next.
    for (std::size_t i = 0; i < tone.size(); i += 77)
        pieces.Process(tone.data() + i, std::min<std::size_t>(77, tone.size() - i),
                       [&](std::span<const float> r) { b.emplace_back(r.begin(), r.end()); });
    // Compared float for float, without tolerance: how the input is cut may change neither the
    // number of rows nor any value.
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace nimbrel
