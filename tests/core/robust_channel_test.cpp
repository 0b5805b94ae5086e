// The robust receiver on simulated radio channels: each case's pictures from the 5th frame on
// against the picture as sent, on fixed seeds, with thresholds a little below what it measures,
// so that a change that costs picture quality fails here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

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
};

Channel Make(double snr, double ppm = 0, double hz = 0, double clicks = 0, double level = 1) {
    Channel c;
    c.snrDb = snr;
    c.ppm = ppm;
    c.tuningHz = hz;
    c.clicksPerSecond = clicks;
    c.level = level;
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
        EXPECT_EQ(m.last.sentFrame, c.frames - 1);
    } else {
        EXPECT_GE(m.medianCorrelation, q.minCorrelation);
    }
    if (q.maxBias > 0) {
        EXPECT_LE(std::abs(m.medianBias), q.maxBias);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RobustChannel,
    ::testing::Values(
        QualityCase{"Clean", Make(Clean), PictureKind::Structured, 0.95, 4},
        QualityCase{"CleanBlocks", Make(Clean), PictureKind::Blocks, 0.95, 4},
        QualityCase{"Snr12", Make(12), PictureKind::Structured, 0.83, 0},
        QualityCase{"Snr6", Make(6), PictureKind::Portrait, 0.70, 0},
        QualityCase{"Snr3", Make(3), PictureKind::Structured, 0.52, 0},
        QualityCase{"Clock2000", Make(Clean, 2000), PictureKind::Structured, 0.94, 4},
        QualityCase{"ClockMinus2000", Make(Clean, -2000), PictureKind::Blocks, 0.94, 4},
        QualityCase{"Tuning200", Make(Clean, 0, 200), PictureKind::Structured, 0.93, 4},
        QualityCase{"TuningMinus200", Make(Clean, 0, -200), PictureKind::Portrait, 0.93, 4},
        QualityCase{"Mixed10dB50Hz300ppm", Make(10, 300, 50), PictureKind::Structured, 0.78, 0},
        QualityCase{"Clicks20PerSecond", Make(Clean, 0, 0, 20), PictureKind::Structured, 0.92, 0},
        QualityCase{"LevelTimes005", Make(Clean, 0, 0, 0, 0.05), PictureKind::Blocks, 0.92, 0},
        QualityCase{"Average8At9dB", Make(9), PictureKind::Structured, 0.91, 0, 8},
        QualityCase{"Average8At3dB", Make(3), PictureKind::Portrait, 0.88, 0, 8}),
    CaseName);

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
        EXPECT_GE(m.medianCorrelation, 0.37);
        inPlace += m.inPlaceShare / pictures.size();
    }
    EXPECT_GE(inPlace, 0.75);
}

}  // namespace
}  // namespace nimbrel::channel
