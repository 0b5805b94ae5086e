// SPDX-License-Identifier: GPL-3.0-or-later
// The on-air frame, sample by sample.
#include "core/tx/synthesiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "reference_synthesiser.h"

namespace nimbrel {
namespace {

// Composes transmit frames in memory and checks their samples, largely against frames worked out
// by a simpler route. Frame joins a picture store, the test-picture switch, a synthesiser and an
// output buffer: a test fills the store, calls Compose and then reads the buffer. A frame is 60
// lines of 132 samples, 7920 in all: one line of sync, then picture rows 0 to 58. Expected bytes
// come either from LineSteps feeding ReferenceLine or from the plain synthesiser in the reference
// header. The phase has to run on from line to line on both sides, or later bytes stop matching.
struct Frame {
    TxFrameStore store;
    std::atomic<int> testPicture{0};
    Synthesiser synth;
    // The filler 0xEE is 238, above the highest possible sample of 228, so a byte the synthesiser
    // wrote cannot pass for an untouched one.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(FrameBufferSize, 0xEE);

    std::size_t Compose() {
        return ComposeFrame(synth, TxSource{&store, &testPicture}, buffer.data());
    }
    void Fill(std::uint8_t v) {
        for (auto& b : store.bytes)
            b.store(v);
    }
    const std::uint8_t* Line(int r) const { return buffer.data() + SamplesPerLine * (r + 1); }
};

// The frame a straightforward phase accumulator gives for one step per picture-line sample.
std::vector<std::uint8_t> ReferenceLine(double& phase, const std::vector<double>& steps) {
    std::vector<std::uint8_t> out;
    for (double s : steps) {
        // The step is added before the sample is taken, so the first sample lies one step past the
        // phase handed in. The phase is a reference: it leaves here as the start of the next line.
        phase = phase + s;
        if (phase >= PhaseWrap)
            phase = phase - PhaseWrap;
        // The sum lies between 28 and 228, so the cast to int just drops the fraction: a sine of
        // 0.635 gives 191.5 and is sent as 191.
        out.push_back(static_cast<std::uint8_t>(static_cast<int>(std::sin(phase) * 100.0 + 128.0)));
    }
    return out;
}

// First sample of each picture column within a line. 132 samples over 80 columns make 1.65 each,
// so a column lasts one or two samples. The starts are not simply 1.65 * column rounded up: column
// 60 would then start at 99, but it starts at 100.
constexpr int ColumnStarts[80] = {
    0,   2,   4,   5,   7,   9,   10,  12,  14,  15,  17,  19,  20,  22,  24,  25,
    27,  29,  30,  32,  33,  35,  37,  38,  40,  42,  43,  45,  47,  48,  50,  52,
    53,  55,  57,  58,  60,  62,  63,  65,  66,  68,  70,  71,  73,  75,  76,  78,
    80,  81,  83,  85,  86,  88,  90,  91,  93,  95,  96,  98,  100, 101, 103, 104,
    106, 108, 109, 111, 113, 114, 116, 118, 119, 121, 123, 124, 126, 128, 129, 131};

// Step of every sample of a picture line whose row holds the given bytes.
std::vector<double> LineSteps(const std::uint8_t* row) {
    std::vector<double> steps;
    int col = -1;
    for (int i = 0; i < SamplesPerLine; ++i) {
        // Moves on when sample i reaches the next column's start; at i = 0 this takes col from -1
        // to 0. The bound stops the lookup at column 79, which begins on the last sample, 131.
        while (col + 1 < 80 && ColumnStarts[col + 1] <= i)
            ++col;
        // Columns 0 to 2 are the line sync whatever the row holds. Column 3 starts at sample 5, so
        // a line has 5 sync samples and 127 picture samples.
        steps.push_back(col <= 2 ? SyncStep : PixelStep(row[col]));
    }
    return steps;
}

TEST(Synthesiser, FrameOpensWithTheKnownSamples) {
    Frame f;
    ASSERT_EQ(f.Compose(), 7920u);
    const std::uint8_t expected[14] = {191, 225, 216, 167, 100, 45,  28,
                                       55,  115, 180, 222, 221, 178, 113};
    EXPECT_TRUE(std::equal(expected, expected + 14, f.buffer.begin()));
    EXPECT_EQ(f.buffer[7920], 0xEE) << "nothing written beyond the frame";
}

TEST(Synthesiser, EveryFrameIsTheSameLengthAndInRange) {
    Frame f;
    for (int pattern : {0, 255, 128}) {
        f.Fill(static_cast<std::uint8_t>(pattern));
        for (int test : {0, 1}) {
            f.testPicture = test;
            ASSERT_EQ(f.Compose(), 7920u);
            auto [lo, hi] = std::minmax_element(f.buffer.begin(), f.buffer.begin() + 7920);
            // The limits are the sine's extremes: -100 + 128 = 28 and 100 + 128 = 228.
            EXPECT_GE(*lo, 28);
            EXPECT_LE(*hi, 228);
        }
    }
}

TEST(Synthesiser, PictureLinesFollowTheColumnGrid) {
    // Rows of distinct content; the whole frame must equal a phase-continuous reference.
    Frame f;
    std::vector<std::uint8_t> picture(TxPictureBytes);
    // The row number i / 80 keeps rows from repeating. Without it each row would start 80 * 37 =
    // 2960, or 144 modulo 256, above the last and recur every 16 rows; with it the shift is 145,
    // which is odd, so all rows differ.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 37 + i / 80);
    StoreTxPicture(f.store, picture.data(), picture.size());
    f.Compose();

    double phase = 0.0;
    // The sync line comes first and moves the phase on, so row 0 does not start from zero.
    auto expected = ReferenceLine(phase, std::vector<double>(SamplesPerLine, SyncStep));
    for (int r = 0; r < 59; ++r) {
        auto line = ReferenceLine(phase, LineSteps(&picture[r * 80]));
        expected.insert(expected.end(), line.begin(), line.end());
    }
    ASSERT_EQ(expected.size(), 7920u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.buffer.begin()));
}

TEST(Synthesiser, SyncColumnsAndRow59DoNotAffectTheSignal) {
    Frame a, b;
    a.Fill(100);
    b.Fill(100);
    for (int r = 0; r < 60; ++r)
        for (int k = 0; k < 3; ++k)
            b.store.bytes[r * 80 + k] = static_cast<std::uint8_t>(r * 3 + k);
    // Row 59 is never sent, so even full white there must leave the frame unchanged.
    for (int k = 0; k < 80; ++k)
        b.store.bytes[59 * 80 + k] = 255;
    a.Compose();
    b.Compose();
    EXPECT_TRUE(std::equal(a.buffer.begin(), a.buffer.begin() + 7920, b.buffer.begin()));
}

TEST(Synthesiser, ColumnStepsForWhiteAndBlackRows) {
    for (int level : {0, 255}) {
        Frame f;
        f.Fill(static_cast<std::uint8_t>(level));
        TxSource source{&f.store, &f.testPicture};
        // ComposeLine is called without ComposeFrame here, so the test itself has to point the
        // cursor at the buffer.
        f.synth.ComposeCursor = f.buffer.data();
        ComposeLine(f.synth, source, 0);
        // Black and white in radians per sample; at 11025 samples a second they are about 1500 Hz
        // and 2280 Hz.
        EXPECT_DOUBLE_EQ(f.synth.TxStep, level == 0 ? 0.854 : 1.30025);
    }
}

TEST(Synthesiser, TestPictureSendsTheRampWhateverTheStoreHolds) {
    Frame ramp, other;
    ramp.testPicture = 1;
    other.testPicture = 1;
    other.Fill(200);
    ramp.Compose();
    other.Compose();
    EXPECT_TRUE(std::equal(ramp.buffer.begin(), ramp.buffer.begin() + 7920, other.buffer.begin()));

    std::uint8_t rampRow[80];
    // The ramp runs from 0 to 237 and so fits a byte. Its first three values go out as sync, which
    // makes 9, in column 3, the first level sent.
    for (int k = 0; k < 80; ++k)
        rampRow[k] = static_cast<std::uint8_t>(3 * k);
    double phase = 0.0;
    auto expected = ReferenceLine(phase, std::vector<double>(SamplesPerLine, SyncStep));
    for (int r = 0; r < 59; ++r) {
        auto line = ReferenceLine(phase, LineSteps(rampRow));
        expected.insert(expected.end(), line.begin(), line.end());
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ramp.buffer.begin()));
}

TEST(Synthesiser, PhaseRestartsEveryFrame) {
    Frame f;
    f.Fill(77);
    f.Compose();
    // The copy is needed because the second Compose writes over the same buffer.
    std::vector<std::uint8_t> first(f.buffer.begin(), f.buffer.begin() + 7920);
    f.Compose();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), f.buffer.begin()));
}

// The fast synthesiser against the plain per-sample one with std::sin, byte for byte, over many
// pictures, each synthesiser composing one frame after the other as the feeder does.
TEST(Synthesiser, MatchesThePlainSynthesiserByteForByte) {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int level = 0; level < 256; ++level)  // every level on the whole picture
        pictures.emplace_back(TxPictureBytes, static_cast<std::uint8_t>(level));
    for (int offset = 0; offset < 256; ++offset) {  // every level in every column and row
        std::vector<std::uint8_t> p(TxPictureBytes);
        // For a fixed row and column the 256 offsets run through all 256 levels, while neighbours
        // differ by 7 along a row and 13 down a column, modulo 256.
        for (int r = 0; r < TxPictureHeight; ++r)
            for (int k = 0; k < TxPictureWidth; ++k)
                p[r * 80 + k] = static_cast<std::uint8_t>((offset + 7 * k + 13 * r) % 256);
        pictures.push_back(p);
    }
    // The fixed seed gives the same pictures on each run, so a failing picture number can be
    // reproduced.
    std::mt19937 rng(2024);
    for (int n = 0; n < 400; ++n) {  // random pictures
        std::vector<std::uint8_t> p(TxPictureBytes);
        for (auto& b : p)
            b = static_cast<std::uint8_t>(rng());
        pictures.push_back(p);
    }

    Frame fast;
    reference::PlainSynthesiser plain;
    std::vector<std::uint8_t> expected(FrameBufferSize);
    // One pair of synthesisers serves all pictures, so state left over from a frame would show in
    // the next. A failed ASSERT leaves only this lambda; the loops below go on to the next
    // picture.
    auto check = [&](const char* what, std::size_t n) {
        TxSource source{&fast.store, &fast.testPicture};
        ASSERT_EQ(fast.Compose(), 7920u);
        ASSERT_EQ(reference::ComposeFrame(plain, source, expected.data()), 7920u);
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + 7920, fast.buffer.begin()))
            << what << " " << n;
        // Phase and step are compared exactly, because many nearby phases truncate to the same
        // byte and equal bytes alone could hide a drift.
        ASSERT_EQ(fast.synth.TxPhase, plain.TxPhase);
        ASSERT_EQ(fast.synth.TxStep, plain.TxStep);
    };
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        StoreTxPicture(fast.store, pictures[n].data(), pictures[n].size());
        check("picture", n);
    }
    fast.testPicture = 1;  // the ramp, whatever the store holds
    for (std::size_t n = 0; n < 3; ++n) {
        // Indices 0, 300 and 600 pick one picture of each kind: a flat one, a shifted pattern and
        // a random one.
        StoreTxPicture(fast.store, pictures[n * 300].data(), TxPictureBytes);
        check("test ramp", n);
    }
}

// The sine stage alone, against std::sin: random phases over the whole range, and phases where
// sin * 100 + 128 lies within a few ulps of an integer, where only the recomputation with
// std::sin can decide the truncation.
TEST(Synthesiser, PhaseSamplesMatchTheLibrarySine) {
    auto libm = [](double phase) {
        return static_cast<std::uint8_t>(static_cast<int>(std::sin(phase) * 100.0 + 128.0));
    };
    std::vector<double> phases;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> uniform(0.0, PhaseWrap);
    for (int n = 0; n < 1 << 20; ++n)
        phases.push_back(uniform(rng));
    const double pi = std::acos(-1.0);
    for (int level = 28; level <= 228; ++level) {
        // A sine value is met twice per turn, at a and pi - a; for a negative a, the first is
        // found at a + 2 * pi. Level 78 gives a = -0.524, which is dropped below, leaving 3.665
        // and 5.760.
        const double a = std::asin((level - 128) / 100.0);
        for (double x : {a, pi - a, a + 2 * pi}) {
            if (x < 0.0 || x >= PhaseWrap)
                continue;
            double below = x, above = x;
            for (int k = 0; k < 64; ++k) {
                phases.push_back(below);
                phases.push_back(above);
                // Walks one representable double at a time, 63 steps to each side of x. Stepping
                // towards 0.0 stops at zero, so no phase turns negative; 7.0 only sets the upward
                // direction.
                below = std::nextafter(below, 0.0);
                above = std::nextafter(above, 7.0);
            }
        }
    }
    std::vector<std::uint8_t> out(phases.size());
    PhaseSamples(phases.data(), phases.size(), out.data());
    for (std::size_t n = 0; n < phases.size(); ++n)
        ASSERT_EQ(out[n], libm(phases[n])) << "phase " << phases[n];
}

}  // namespace
}  // namespace nimbrel
