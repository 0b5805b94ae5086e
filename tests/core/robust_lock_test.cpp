// SPDX-License-Identifier: GPL-3.0-or-later
// The robust receiver's lock: quick lock, coasting through a missed burst or a burst of noise,
// a signal that starts or stops in the middle of a frame, a recording of a single frame, no
// frames and no lock from inputs without a signal (noise of every kind, a carrier, speech), the
// lock cleared soon after the signal ends, the measured clock, tuning and signal-to-noise
// ratio, and frame averaging across a scene change.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/channel/quality.h"
#include "core/tx/synthesiser.h"

namespace nimbrel::channel {
namespace {

using robust::Picture;

struct Received {
    std::vector<Picture> pictures;
    robust::Status status;
};

Received Receive(const std::vector<std::uint8_t>& bytes, robust::Options options = {},
                 std::size_t block = 300) {
    Received r;
    robust::Receiver rx(options);
    rx.frameReady = [&](const Picture& p) { r.pictures.push_back(p); };
    for (std::size_t at = 0; at < bytes.size(); at += block)
        rx.Process(bytes.data() + at, std::min<std::size_t>(block, bytes.size() - at));
    rx.Finish();
    r.status = rx.status();
    return r;
}

double Correlation(const Picture& p, const TxPicture& sent) {
    return RobustFrameQuality(p.data(), sent).correlation;
}

// Correlation over the rows of transmitted lines 0 .. lines - 1 only.
double TopCorrelation(const Picture& p, const TxPicture& sent, int lines) {
    const Picture expected = SentLayout(sent);
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, n = 0;
    for (int y = 0; y < 2 * lines; ++y) {
        for (int x = 6; x < RxPictureWidth; ++x) {
            const double a = p[y * RxPictureStride + x * 3];
            const double b = expected[y * RxPictureStride + x * 3];
            sx += a, sy += b, sxx += a * a, syy += b * b, sxy += a * b, n += 1;
        }
    }
    return (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
}

std::size_t FrameAt(const Channel& c, int frame) {
    return static_cast<std::size_t>(c.leadIn) + static_cast<std::size_t>(frame) * SamplesPerFrame;
}

const TxPicture& Structured() {
    static const TxPicture p = MakePicture(PictureKind::Structured);
    return p;
}

TEST(RobustLock, OnePictureForASingleFrameRecording) {
    for (int leadIn : {2011, 0}) {
        Channel c;
        c.leadIn = leadIn;
        const Received r = Receive(Simulate(Transmission::Still(Structured(), 1), c));
        ASSERT_EQ(r.pictures.size(), 1u) << "lead-in " << leadIn;
        EXPECT_GE(Correlation(r.pictures[0], Structured()), 0.9) << "lead-in " << leadIn;
    }
}

TEST(RobustLock, TestRampInPlaceFromTheFirstFrame) {
    const TxPicture ramp = MakePicture(PictureKind::Ramp);
    const Received r = Receive(Simulate(Transmission::Still(ramp, 5), Channel{}));
    ASSERT_EQ(r.pictures.size(), 5u);
    for (std::size_t f = 0; f < r.pictures.size(); ++f) {
        // Every column shows its own grey: a line placed a column off is 3 levels off everywhere.
        double error = 0;
        int n = 0;
        for (int row = 0; row < 59; ++row) {
            for (int c = 4; c < 77; ++c) {
                error += r.pictures[f][2 * row * RxPictureStride + 2 * c * 3] - 3.0 * c;
                ++n;
            }
        }
        EXPECT_LE(std::abs(error / n), 2.5) << "frame " << f;
    }
}

// A clean channel's test ramp as sent: no zigzag from column to column, and the columns beside
// the line sync pulses not darkened by them.
TEST(RobustLock, CleanRampShowsAsSent) {
    const TxPicture ramp = MakePicture(PictureKind::Ramp);
    const Received r = Receive(Simulate(Transmission::Still(ramp, 6), Channel{}));
    ASSERT_EQ(r.pictures.size(), 6u);
    const Picture& p = r.pictures.back();
    std::array<double, 80> grey{};
    for (int c = 0; c < 80; ++c) {
        for (int row = 0; row < 59; ++row)
            grey[c] += p[2 * row * RxPictureStride + 2 * c * 3] / 59.0;
    }
    double zigzag = 0.0;
    for (int c = 4; c < 79; ++c)
        zigzag += std::pow(grey[c] - (grey[c - 1] + grey[c + 1]) / 2, 2) / 75;
    EXPECT_LT(std::sqrt(zigzag), 2.0);
    EXPECT_NEAR(grey[3], grey[4], 8.0) << "first sent column";
    EXPECT_NEAR(grey[79], grey[78], 8.0) << "last sent column";
}

TEST(RobustLock, CoastsThroughAMissedBurst) {
    const Channel c;
    auto bytes = Simulate(Transmission::Still(Structured(), 8), c);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(FrameAt(c, 4)), 132, 128);
    const Received r = Receive(bytes);
    ASSERT_EQ(r.pictures.size(), 8u);
    for (const Picture& p : r.pictures)
        EXPECT_GE(Correlation(p, Structured()), 0.9);
}

TEST(RobustLock, BackInPlaceAfterABurstOfNoise) {
    const Channel c;
    auto bytes = Simulate(Transmission::Still(Structured(), 9), c);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(128.0, 60.0);
    for (std::size_t i = FrameAt(c, 4); i < FrameAt(c, 5); ++i)
        bytes[i] = static_cast<std::uint8_t>(std::clamp(noise(rng), 0.0, 255.0));
    const Received r = Receive(bytes);
    ASSERT_GE(r.pictures.size(), 8u);
    ASSERT_LE(r.pictures.size(), 9u);
    // The last four frames come after the noise.
    for (std::size_t f = r.pictures.size() - 4; f < r.pictures.size(); ++f)
        EXPECT_GE(Correlation(r.pictures[f], Structured()), 0.9) << "picture " << f;
}

TEST(RobustLock, SignalStartingMidFrameLocksOnTheNextBurst) {
    const Channel c;
    const auto all = Simulate(Transmission::Still(Structured(), 6), c);
    const std::vector<std::uint8_t> bytes(
        all.begin() + static_cast<std::ptrdiff_t>(FrameAt(c, 2) + 3000), all.end());
    const Received r = Receive(bytes);
    ASSERT_EQ(r.pictures.size(), 3u);
    for (const Picture& p : r.pictures)
        EXPECT_GE(Correlation(p, Structured()), 0.93);
}

TEST(RobustLock, SignalStoppingMidFrameGivesTheFrameIfHalfIsIn) {
    struct Cut {
        int lines;
        std::size_t pictures;
    };
    for (const Cut cut : {Cut{45, 4}, Cut{31, 4}, Cut{25, 3}}) {
        const Channel c;
        const auto all = Simulate(Transmission::Still(Structured(), 5), c);
        const auto end = FrameAt(c, 3) + static_cast<std::size_t>(132 * (cut.lines + 1));
        const std::vector<std::uint8_t> bytes(all.begin(),
                                              all.begin() + static_cast<std::ptrdiff_t>(end));
        const Received r = Receive(bytes);
        ASSERT_EQ(r.pictures.size(), cut.pictures) << cut.lines << " lines";
        if (cut.pictures == 4) {
            EXPECT_GE(TopCorrelation(r.pictures.back(), Structured(), cut.lines - 1), 0.9)
                << cut.lines << " lines";
        }
    }
}

TEST(RobustLock, NoPicturesFromNoiseOrClicks) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(128.0, 40.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<std::uint8_t> noisy(20 * SampleRate), clicks(20 * SampleRate, 128);
    for (std::size_t i = 0; i < noisy.size(); ++i) {
        noisy[i] = static_cast<std::uint8_t>(std::clamp(noise(rng), 0.0, 255.0));
        if (uniform(rng) < 50.0 / SampleRate) {
            noisy[i] = uniform(rng) < 0.5 ? 0 : 255;
            clicks[i] = noisy[i];
        }
    }
    EXPECT_TRUE(Receive(noisy).pictures.empty());
    EXPECT_TRUE(Receive(clicks).pictures.empty());
}

// What an SSB radio gives between signals, for two minutes each: no picture and never locked.
struct SignalLessCase {
    const char* name;
    Channel channel;
};

// The case's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const SignalLessCase& c, std::ostream* os) {
    *os << c.name;
}

std::string SignalLessName(const ::testing::TestParamInfo<SignalLessCase>& info) {
    return info.param.name;
}

class RobustSignalLess : public ::testing::TestWithParam<SignalLessCase> {};

TEST_P(RobustSignalLess, GivesNoPictureAndNoLock) {
    const Channel& c = GetParam().channel;
    if (c.speechLevel > 0 && !SpeechAvailable())
        GTEST_SKIP() << "espeak-ng is not installed";
    const auto bytes = SignalLess(c, 120 * SampleRate);
    robust::Receiver rx;
    int pictures = 0;
    rx.frameReady = [&](const Picture&) { ++pictures; };
    bool everLocked = false;
    for (std::size_t at = 0; at < bytes.size(); at += 2756) {
        rx.Process(bytes.data() + at, std::min<std::size_t>(2756, bytes.size() - at));
        everLocked = everLocked || rx.status().locked;
    }
    rx.Finish();
    EXPECT_EQ(pictures, 0);
    EXPECT_FALSE(everLocked);
    // Nor a clock or a tuning read from the noise's own frame starts and tones.
    EXPECT_FALSE(rx.status().clockMeasured);
    EXPECT_EQ(rx.status().tuningHz, 0.0);
}

Channel NoiseOnly(NoiseKind kind, double snrDb) {
    Channel c;
    c.noise = kind;
    c.snrDb = snrDb;
    return c;
}

Channel CarrierOnPassbandNoise(double hz, double level) {
    Channel c = NoiseOnly(NoiseKind::Passband, 10);
    c.carrierHz = hz;
    c.carrierLevel = level;
    return c;
}

Channel CarrierInNoise(double snrDb, double level) {
    Channel c = NoiseOnly(NoiseKind::Passband, snrDb);
    c.carrierLevel = level;
    return c;
}

Channel SpeechOnPassbandNoise() {
    Channel c = NoiseOnly(NoiseKind::Passband, 20);
    c.speechLevel = 1.0;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RobustSignalLess,
    ::testing::Values(SignalLessCase{"White", NoiseOnly(NoiseKind::White, 3)},
                      SignalLessCase{"Passband", NoiseOnly(NoiseKind::Passband, 3)},
                      SignalLessCase{"LoudPassband", NoiseOnly(NoiseKind::Passband, -6)},
                      SignalLessCase{"Pink", NoiseOnly(NoiseKind::Pink, 3)},
                      SignalLessCase{"Carrier1195Hz", CarrierOnPassbandNoise(1195, 0.7)},
                      SignalLessCase{"Carrier1230Hz", CarrierOnPassbandNoise(1230, 1.0)},
                      SignalLessCase{"CarrierInLoudNoise", CarrierInNoise(6, 0.5)},
                      SignalLessCase{"Speech", SpeechOnPassbandNoise()}),
    SignalLessName);

// A real signal is still shown from the first or second frame on: the lock waits for the
// second frame's pulses, then shows the first frame too (on a steady channel each of its frames
// once). A carrier in the noise before the signal scores as a burst too, and must not hold the
// lock away from the signal's first bursts; on two-path channels the first frames' pulses lie
// on the other path than their bursts in many frames. The fading cases are runs that came late
// (frame 5-8) while the confirmation looked for pulses near the bursts alone.
TEST(RobustLock, FirstPictureByTheThirdFrame) {
    struct Case {
        const char* name;
        Channel channel;
        PictureKind picture = PictureKind::Structured;
        bool faded = false;
    };
    Channel carrier = NoiseOnly(NoiseKind::Passband, 20);
    carrier.carrierLevel = 0.3;
    Channel disturbed = NoiseOnly(NoiseKind::Passband, 20);
    disturbed.fading = Watterson(FadingPreset::Disturbed);
    disturbed.seed = 2;
    Channel poorMixed = NoiseOnly(NoiseKind::Passband, 10);
    poorMixed.fading = Watterson(FadingPreset::Poor);
    poorMixed.tuningHz = 60;
    poorMixed.ppm = 300;
    poorMixed.seed = 3;
    for (const Case& k :
         {Case{"clean", Channel{}}, Case{"20 dB in the passband", NoiseOnly(NoiseKind::Passband, 20)},
          Case{"6 dB in the passband", NoiseOnly(NoiseKind::Passband, 6)},
          Case{"6 dB", NoiseOnly(NoiseKind::White, 6)},
          Case{"20 dB + a carrier at 1195 Hz", carrier},
          Case{"CCIR disturbed, 20 dB", disturbed, PictureKind::Portrait, true},
          Case{"CCIR poor, 10 dB + 60 Hz + 300 ppm", poorMixed, PictureKind::Street, true}}) {
        ChannelCase c;
        c.channel = k.channel;
        c.picture = k.picture;
        c.frames = k.faded ? 20 : 6;
        const Quality m = Measure(c, ReceiverKind::Robust);
        ASSERT_FALSE(m.frames.empty()) << k.name;
        EXPECT_LE(m.frames.front().sentFrame, 2) << k.name;
        if (!k.faded) {
            EXPECT_EQ(static_cast<int>(m.frames.size()), c.frames) << k.name;
        }
    }
}

// When the signal ends and the radio gives noise again, "locked" goes within two frames and
// no picture of noise is shown.
TEST(RobustLock, LockClearsWithinTwoFramesOfTheSignalEnding) {
    Channel c;
    c.noise = NoiseKind::Passband;
    c.snrDb = 12;
    const auto signal = Simulate(Transmission::Still(Structured(), 6), c);
    const auto noise = SignalLess(c, 8 * SamplesPerFrame);
    robust::Receiver rx;
    int pictures = 0;
    rx.frameReady = [&](const Picture&) { ++pictures; };
    rx.Process(signal.data(), signal.size());
    EXPECT_TRUE(rx.status().locked);
    rx.Process(noise.data(), 2 * SamplesPerFrame);
    EXPECT_FALSE(rx.status().locked);
    rx.Process(noise.data() + 2 * SamplesPerFrame, noise.size() - 2 * SamplesPerFrame);
    rx.Finish();
    EXPECT_FALSE(rx.status().locked);
    EXPECT_EQ(pictures, 6);
    // The clock shown is still the signal's, not one taken from the noise after it.
    EXPECT_TRUE(rx.status().clockMeasured);
    EXPECT_NEAR(rx.status().clockPpm, 0.0, 50.0);
}

// The signal-to-noise ratio is measured beside the signal inside the SSB passband, so that
// noise confined to the passband reads as the same stated ratio as white noise.
TEST(RobustLock, MeasuresTheSignalToNoiseRatioBesideTheSignal) {
    for (NoiseKind kind : {NoiseKind::White, NoiseKind::Passband}) {
        for (double snr : {15.0, 6.0}) {
            Channel c;
            c.noise = kind;
            c.snrDb = snr;
            const Received r = Receive(Simulate(Transmission::Still(Structured(), 10), c));
            EXPECT_NEAR(r.status.snrDb, snr, 1.5)
                << (kind == NoiseKind::White ? "white " : "passband ") << snr << " dB";
        }
    }
}

TEST(RobustLock, MeasuresTheSendersClockAndTuning) {
    Channel c;
    c.ppm = 1000;
    c.tuningHz = 120;
    c.snrDb = 15;
    const Received r = Receive(Simulate(Transmission::Still(Structured(), 10), c));
    EXPECT_TRUE(r.status.locked);
    EXPECT_EQ(r.status.framesLocked, r.pictures.size());
    EXPECT_TRUE(r.status.clockMeasured);
    EXPECT_NEAR(r.status.clockPpm, 1000, 40);
    // Two frames cannot measure the clock: the status says it is not measured yet.
    const Received early = Receive(Simulate(Transmission::Still(Structured(), 2), c));
    EXPECT_FALSE(early.pictures.empty());
    EXPECT_FALSE(early.status.clockMeasured);
    EXPECT_EQ(early.status.clockPpm, 0.0);
    // The faster clock raises the tones by 1000 ppm too: 1.2 Hz at the sync tone.
    EXPECT_NEAR(r.status.tuningHz, 121.2, 3);
}

// The input may come in blocks of any size: a frame completed, a burst decided or the rings
// wrapping within a block or at its edge give the same pictures and status as any other split.
TEST(RobustLock, SamePicturesWhateverTheBlocks) {
    Channel c;
    c.ppm = 1000;
    c.tuningHz = 60;
    c.snrDb = 12;
    c.noise = NoiseKind::Passband;
    c.leadIn = 3001;
    const auto bytes = Simulate(Transmission::Still(Structured(), 6), c);
    const Received whole = Receive(bytes, {}, bytes.size());
    ASSERT_GE(whole.pictures.size(), 4u);
    for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{512}, std::size_t{4099}}) {
        const Received r = Receive(bytes, {}, block);
        EXPECT_TRUE(r.pictures == whole.pictures) << "blocks of " << block;
        EXPECT_EQ(r.status.frameStart, whole.status.frameStart) << "blocks of " << block;
        EXPECT_EQ(r.status.clockPpm, whole.status.clockPpm) << "blocks of " << block;
        EXPECT_EQ(r.status.framesLocked, whole.status.framesLocked) << "blocks of " << block;
    }
}

TEST(RobustLock, AveragingShowsASceneChangeAtOnce) {
    Channel c;
    c.snrDb = 9;
    const TxPicture portrait = MakePicture(PictureKind::Portrait);
    robust::Options options;
    options.average = 8;
    const auto bytes = Simulate(Transmission::SceneChange(Structured(), portrait, 18, 9), c);
    const Received averaged = Receive(bytes, options);
    const Received single = Receive(bytes);
    ASSERT_EQ(averaged.pictures.size(), 18u);
    ASSERT_EQ(single.pictures.size(), 18u);
    // Before the change the average is better than one frame (which is already read through a
    // smoothing filter at this ratio); at the change the new scene shows at once (the old one
    // scores below 0.1 against it), nearly as well as one frame gives it; then it averages up
    // again.
    EXPECT_GE(Correlation(averaged.pictures[8], Structured()),
              Correlation(single.pictures[8], Structured()) + 0.025);
    EXPECT_GE(Correlation(averaged.pictures[9], portrait), 0.70);
    EXPECT_GE(Correlation(averaged.pictures[17], portrait), 0.90);
}

// Frame averaging through a fade that loses the lock (the signal gone for several frames): the
// next scene shows at once, not through the average of the one before.
TEST(RobustLock, AveragingDropsItsAverageWhenTheLockIsLost) {
    Channel c;
    c.noise = NoiseKind::Passband;
    c.snrDb = 12;
    const TxPicture portrait = MakePicture(PictureKind::Portrait);
    robust::Options options;
    options.average = 8;
    auto bytes = Simulate(Transmission::Still(Structured(), 8), c);
    const auto gap = SignalLess(c, 6 * SamplesPerFrame);
    bytes.insert(bytes.end(), gap.begin(), gap.end());
    c.seed = 2;
    const auto after = Simulate(Transmission::Still(portrait, 4), c);
    bytes.insert(bytes.end(), after.begin(), after.end());
    const Received r = Receive(bytes, options);
    ASSERT_GE(r.pictures.size(), 11u);
    EXPECT_LE(r.pictures.size(), 12u) << "no picture of the noise between";
    // The first picture of the new signal is the portrait alone.
    EXPECT_GE(Correlation(r.pictures[8], portrait), 0.85);
    EXPECT_GE(Correlation(r.pictures.back(), portrait), 0.9);
}

}  // namespace
}  // namespace nimbrel::channel
