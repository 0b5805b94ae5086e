// SPDX-License-Identifier: GPL-3.0-or-later
// The robust receiver on simulated radio channels: each case's pictures from the 5th frame on
// against the picture as sent, on fixed seeds, with thresholds a little below what it measures,
// so that a change that costs picture quality fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/channel/quality.h"

namespace nimbrel::channel {
namespace {

struct QualityCase {
    const char* name;
    Channel channel;
    PictureKind picture;
    double minCorrelation;  // median over the measured pictures
    double maxBias;         // of the median grey bias, either way; 0 for no limit
    int average = 0;        // with frame averaging: the last picture is measured instead
    // Where an unexpected gain should make someone look too: the correlation's upper bound.
    double maxCorrelation = 1.0;
};

// The case's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const QualityCase& c, std::ostream* os) {
    *os << c.name;
}

Channel Make(double snr, double ppm = 0, double hz = 0, double clicks = 0, double level = 1) {
    Channel c;
    c.snrDb = snr;
    c.ppm = ppm;
    c.tuningHz = hz;
    c.clicksPerSecond = clicks;
    c.level = level;
    return c;
}

// A radio's channel: noise inside the SSB passband, the SSB filter, a lossy codec.
Channel Passband(double snr) {
    Channel c;
    c.noise = NoiseKind::Passband;
    c.snrDb = snr;
    return c;
}
Channel Ssb() {
    Channel c;
    c.ssbFilter = true;
    return c;
}
Channel Opus() {
    Channel c;
    c.codec = Codec::Opus16kHz;
    return c;
}

std::string CaseName(const ::testing::TestParamInfo<QualityCase>& info) {
    return info.param.name;
}

class RobustChannel : public ::testing::TestWithParam<QualityCase> {};

TEST_P(RobustChannel, PicturesReachTheirQuality) {
    const QualityCase& q = GetParam();
    ChannelCase c;
    c.channel = q.channel;
    c.picture = q.picture;
    c.frames = q.average > 0 ? 16 : 10;
    robust::Options options;
    options.average = q.average;
    const Quality m = Measure(c, ReceiverKind::Robust, options);
    // One picture for every frame sent, none lost and none made up.
    EXPECT_EQ(static_cast<int>(m.frames.size()), c.frames);
    if (q.average > 0) {
        EXPECT_GE(m.last.correlation, q.minCorrelation);
        EXPECT_LE(m.last.correlation, q.maxCorrelation);
        EXPECT_EQ(m.last.sentFrame, c.frames - 1);
    } else {
        EXPECT_GE(m.medianCorrelation, q.minCorrelation);
        EXPECT_LE(m.medianCorrelation, q.maxCorrelation);
    }
    if (q.maxBias > 0) {
        EXPECT_LE(std::abs(m.medianBias), q.maxBias);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RobustChannel,
    ::testing::Values(
        QualityCase{"Clean", Make(Clean), PictureKind::Structured, 0.96, 4},
        QualityCase{"CleanBlocks", Make(Clean), PictureKind::Blocks, 0.96, 4},
        QualityCase{"Snr12", Make(12), PictureKind::Structured, 0.89, 0},
        QualityCase{"Snr6", Make(6), PictureKind::Portrait, 0.93, 0},
        QualityCase{"Snr3", Make(3), PictureKind::Structured, 0.79, 5},
        QualityCase{"Clock2000", Make(Clean, 2000), PictureKind::Structured, 0.96, 4},
        QualityCase{"ClockMinus2000", Make(Clean, -2000), PictureKind::Blocks, 0.96, 4},
        QualityCase{"Tuning200", Make(Clean, 0, 200), PictureKind::Structured, 0.94, 4},
        QualityCase{"TuningMinus200", Make(Clean, 0, -200), PictureKind::Portrait, 0.97, 4},
        QualityCase{"Mixed10dB50Hz300ppm", Make(10, 300, 50), PictureKind::Structured, 0.88, 0},
        QualityCase{"Clicks20PerSecond", Make(Clean, 0, 0, 20), PictureKind::Structured, 0.93, 0},
        QualityCase{"LevelTimes005", Make(Clean, 0, 0, 0, 0.05), PictureKind::Blocks, 0.95, 0},
        QualityCase{"Average8At9dB", Make(9), PictureKind::Structured, 0.92, 0, 8},
        QualityCase{"Average8At3dB", Make(3), PictureKind::Portrait, 0.94, 9, 8},
        QualityCase{"Passband20", Passband(20), PictureKind::Structured, 0.955, 0, 0, 0.995},
        QualityCase{"Passband12", Passband(12), PictureKind::Portrait, 0.96, 0, 0, 0.995},
        QualityCase{"Passband6", Passband(6), PictureKind::Blocks, 0.88, 0, 0, 0.94},
        QualityCase{"Passband3", Passband(3), PictureKind::Structured, 0.85, 6, 0, 0.91},
        QualityCase{"Passband0", Passband(0), PictureKind::Portrait, 0.86, 8, 0, 0.95},
        QualityCase{"SsbFilter", Ssb(), PictureKind::Structured, 0.92, 0, 0, 0.97},
        QualityCase{"Opus16kbit", Opus(), PictureKind::Portrait, 0.90, 0, 0, 0.99},
        QualityCase{"Average8Passband6", Passband(6), PictureKind::Structured, 0.94, 0, 8, 0.99},
        QualityCase{"Average8Passband0", Passband(0), PictureKind::Structured, 0.87, 0, 8, 0.93}),
    CaseName);

// On the rows of a radio's channel the robust receiver is never below the exact one (the mean
// over the test pictures, as the benchmark table has it), and from 12 dB down clearly above it.
TEST(RobustChannel, NeverBelowTheExactReceiver) {
    struct Row {
        const char* name;
        Channel channel;
        double above;  // by how much at least
    };
    Channel carrier = Passband(20);
    carrier.carrierLevel = 0.3;
    Channel ssbNoisy = Passband(12);
    ssbNoisy.ssbFilter = true;
    for (const Row& row :
         {Row{"passband 20 dB", Passband(20), 0.01}, Row{"passband 12 dB", Passband(12), 0.04},
          Row{"passband 6 dB", Passband(6), 0.05}, Row{"white 12 dB", Make(12), 0.05},
          Row{"Opus", Opus(), 0.05}, Row{"carrier", carrier, 0.06},
          Row{"SSB filter, 12 dB", ssbNoisy, 0.01}}) {
        ChannelCase c;
        c.channel = row.channel;
        c.frames = 10;
        double robust = 0.0, exact = 0.0;
        constexpr std::array<PictureKind, 3> Pictures = {
            PictureKind::Structured, PictureKind::Portrait, PictureKind::Blocks};
        for (PictureKind picture : Pictures) {
            c.picture = picture;
            robust += Measure(c, ReceiverKind::Robust).medianCorrelation / Pictures.size();
            exact += Measure(c, ReceiverKind::Exact).medianCorrelation / Pictures.size();
        }
        EXPECT_GE(robust, exact + row.above) << row.name;
    }
}

// At 0 dB the pictures are poor, but every frame is still found and delivered, and nearly all
// of them in their place, once a few frames have been timed together.
TEST(RobustChannel, StaysLockedAndInPlaceAtZeroDb) {
    double inPlace = 0.0;
    const std::array pictures = {PictureKind::Structured, PictureKind::Portrait,
                                 PictureKind::Blocks};
    for (PictureKind picture : pictures) {
        ChannelCase c;
        c.channel = Make(0);
        c.picture = picture;
        c.frames = 10;
        const Quality m = Measure(c, ReceiverKind::Robust);
        EXPECT_GE(static_cast<int>(m.frames.size()), c.frames - 1);
        EXPECT_GE(m.medianCorrelation, 0.55);
        // Not washed out towards white by the noise at the FM threshold.
        EXPECT_LE(std::abs(m.medianBias), 8.0);
        inPlace += m.inPlaceShare / pictures.size();
    }
    EXPECT_GE(inPlace, 0.75);
}

}  // namespace
}  // namespace nimbrel::channel

namespace nimbrel::channel {
namespace {

// Two-path HF fading at 20 dB (and CCIR poor at 10 dB with the sender's clock and tuning off):
// the measured clock stays within a few tens of ppm of the sender's, never following one path's
// burst and then the other's, and the pictures hold their quality. Twenty frames, three seeds.
// The clock is measured by the end, and every reading shown as measured (from the 5th picture
// on, on some rows from the first) is within bounds: a line through one frame of each path, or
// through a few mixed frames, is never shown as the sender's clock.
TEST(RobustChannel, FollowsTheSendersClockThroughTwoPathFading) {
    struct Row {
        const char* name;
        FadingPreset preset;
        double snrDb, ppm, tuningHz;
        PictureKind picture;
        double maxClockError;  // ppm
        double minCorrelation;
        bool everyPicture;  // the clock within bounds at every picture from the 5th on
    };
    for (const Row& row :
         {Row{"poor", FadingPreset::Poor, 20, 0, 0, PictureKind::Structured, 50, 0.6, false},
          Row{"poor, portrait", FadingPreset::Poor, 20, 0, 0, PictureKind::Portrait, 50, 0.7,
              true},
          Row{"disturbed", FadingPreset::Disturbed, 20, 0, 0, PictureKind::Portrait, 100, 0.45,
              true},
          Row{"disturbed, test picture", FadingPreset::Disturbed, 20, 0, 0, PictureKind::Structured,
              100, 0.4, true},
          Row{"poor, 10 dB, +300 ppm, +60 Hz", FadingPreset::Poor, 10, 300, 60,
              PictureKind::Portrait, 60, 0.5, false}}) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            Channel c;
            c.noise = NoiseKind::Passband;
            c.snrDb = row.snrDb;
            c.fading = Watterson(row.preset);
            c.ppm = row.ppm;
            c.tuningHz = row.tuningHz;
            c.seed = seed;
            const TxPicture sent = MakePicture(row.picture);
            const auto bytes = Simulate(Transmission::Still(sent, 20), c);
            robust::Receiver rx;
            std::vector<double> correlations, clocks;
            std::vector<bool> measured;
            rx.frameReady = [&](const robust::Picture& p) {
                correlations.push_back(RobustFrameQuality(p.data(), sent).correlation);
                clocks.push_back(rx.status().clockPpm);
                measured.push_back(rx.status().clockMeasured);
            };
            for (std::size_t at = 0; at < bytes.size(); at += 5512)
                rx.Process(bytes.data() + at, std::min<std::size_t>(5512, bytes.size() - at));
            rx.Finish();
            EXPECT_TRUE(rx.status().clockMeasured) << row.name << ", seed " << seed;
            EXPECT_NEAR(rx.status().clockPpm, row.ppm, row.maxClockError)
                << row.name << ", seed " << seed;
            // A clock shown as measured is within bounds from its first reading on.
            for (std::size_t i = 0; i < clocks.size(); ++i) {
                if (measured[i] && (row.everyPicture || i >= 4)) {
                    EXPECT_NEAR(clocks[i], row.ppm, row.maxClockError)
                        << row.name << ", seed " << seed << ", picture " << i + 1;
                }
            }
            ASSERT_GE(correlations.size(), 12u) << row.name << ", seed " << seed;
            std::vector<double> later(correlations.begin() + 4, correlations.end());
            std::nth_element(later.begin(), later.begin() + later.size() / 2, later.end());
            EXPECT_GE(later[later.size() / 2], row.minCorrelation) << row.name << ", seed " << seed;
        }
    }
}

// Two paths 2 ms and 4 ms apart, each fading in turn within a frame: the lines go where the
// stronger path's pulses put them, so the pictures hold their place from one to the next instead
// of jumping sideways whenever the other path takes over (about 60% of them steady when every
// frame went on the earlier path; with each path's pulses weighed against the end of the line
// before, 98% and 89% of the pictures on the channel table, against 92% and 83% without). Under
// the 4 ms channel, frames whose burst lay between the paths went there before the clock was
// known (91% steady here); their lines now go where their pulses stand out farther off (96%).
struct FadingCase {
    const char* name;
    FadingPreset preset;
    double minCorrelation;  // each picture and seed
    double minSteady;       // mean over the seeds
};

void PrintTo(const FadingCase& f, std::ostream* os) {
    *os << f.name;
}

class HoldsThePicturesPlace : public ::testing::TestWithParam<FadingCase> {};

TEST_P(HoldsThePicturesPlace, ThroughTwoPathFading) {
    const FadingCase& f = GetParam();
    constexpr std::array<PictureKind, 2> Pictures = {PictureKind::Portrait, PictureKind::Street};
    constexpr std::array<std::uint32_t, 3> Seeds = {1, 2, 3};
    double steady = 0.0;
    for (PictureKind picture : Pictures) {
        for (std::uint32_t seed : Seeds) {
            ChannelCase c;
            c.channel.noise = NoiseKind::Passband;
            c.channel.snrDb = 20;
            c.channel.fading = Watterson(f.preset);
            c.channel.seed = seed;
            c.picture = picture;
            c.frames = 20;
            const Quality m = Measure(c, ReceiverKind::Robust);
            EXPECT_GE(m.medianCorrelation, f.minCorrelation)
                << PictureName(picture) << ", seed " << seed;
            steady += m.steadyShare / (Pictures.size() * Seeds.size());
        }
    }
    EXPECT_GE(steady, f.minSteady);
}

INSTANTIATE_TEST_SUITE_P(RobustChannel, HoldsThePicturesPlace,
                         ::testing::Values(FadingCase{"Poor", FadingPreset::Poor, 0.8, 0.9},
                                           FadingCase{"Disturbed", FadingPreset::Disturbed, 0.6,
                                                      0.93}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbrel::channel
