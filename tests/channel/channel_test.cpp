// The channel simulator delivers what it is asked for (the synthesiser's bytes when clean, the
// SNR, clock, tuning and clicks it is set to), and the quality measures score pictures right.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <string>

#include "core/rx/demodulator.h"
#include "tests/channel/quality.h"
#include "core/tx/synthesiser.h"

namespace nimbrel::channel {
namespace {

TxPicture Flat(std::uint8_t v) {
    TxPicture p;
    p.fill(v);
    return p;
}

TEST(ChannelSimulator, CleanChannelDeliversTheSynthesisersBytesAfterTheLeadIn) {
    const TxPicture picture = MakePicture(PictureKind::Structured);
    Channel clean;
    const std::vector<std::uint8_t> bytes = Simulate(Transmission::Still(picture, 3), clean);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(clean.leadIn + 3 * SamplesPerFrame));
    for (int n = 0; n < clean.leadIn; ++n)
        ASSERT_EQ(bytes[n], 128) << n;

    TxFrameStore store;
    StoreTxPicture(store, picture.data(), picture.size());
    std::atomic<int> testPicture{0};
    Synthesiser synth;
    std::vector<std::uint8_t> frame(FrameBufferSize);
    for (int f = 0; f < 3; ++f) {
        ComposeFrame(synth, TxSource{&store, &testPicture}, frame.data());
        for (int i = 0; i < SamplesPerFrame; ++i)
            ASSERT_EQ(bytes[clean.leadIn + f * SamplesPerFrame + i], frame[i]) << f << " " << i;
    }
}

TEST(ChannelSimulator, SameSeedSameSamplesOtherSeedOthers) {
    const Transmission tx = Transmission::Still(MakePicture(PictureKind::Portrait), 2);
    Channel c;
    c.snrDb = 6;
    c.clicksPerSecond = 10;
    const auto first = Simulate(tx, c);
    EXPECT_EQ(first, Simulate(tx, c));
    c.seed = 2;
    EXPECT_NE(first, Simulate(tx, c));
}

// Signal power from a clean run, noise power from the difference of a noisy run, both before
// the sound card clips them; the SNR in a 3000 Hz band of white noise over 0-5512.5 Hz is then
// the one asked for.
TEST(ChannelSimulator, MeasuredSnrInTheBandIsTheOneAskedFor) {
    const Transmission tx = Transmission::Still(MakePicture(PictureKind::Blocks), 6);
    Channel clean;
    clean.leadIn = 0;
    const auto reference = ChannelSignal(tx, clean);
    double signal = 0;
    for (double v : reference)
        signal += v * v;
    signal /= static_cast<double>(reference.size());
    EXPECT_NEAR(signal, 5000.0, 50.0);

    for (double snrDb : {12.0, 6.0, 0.0}) {
        Channel noisy = clean;
        noisy.snrDb = snrDb;
        const auto values = ChannelSignal(tx, noisy);
        double noise = 0;
        for (std::size_t n = 0; n < values.size(); ++n)
            noise += (values[n] - reference[n]) * (values[n] - reference[n]);
        noise /= static_cast<double>(values.size());
        const double inBand = noise * 3000.0 / (SampleRate / 2.0);
        EXPECT_NEAR(10 * std::log10(signal / inBand), snrDb, 0.05) << snrDb;
    }
}

// A steady tone resampled by 1 + ppm / 1e6 comes out at that many times its frequency (counted
// by rising zero crossings over 20 s), at its amplitude.
TEST(ChannelSimulator, ResamplerScalesTheClockAndKeepsTheLevel) {
    const double hz = 1500.0;
    std::vector<double> tone(20 * SampleRate);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = 100.0 * std::sin(2 * std::numbers::pi * hz * n / SampleRate + 0.3);
    for (double ppm : {2000.0, -2000.0, 10000.0, 300.0}) {
        const std::vector<double> out = Resample(tone, 1.0 + ppm / 1e6);
        int first = -1, last = -1, cycles = -1;
        double power = 0;
        for (std::size_t n = 1000; n + 1000 < out.size(); ++n) {
            power += out[n] * out[n];
            if (out[n - 1] < 0 && out[n] >= 0) {
                if (first < 0)
                    first = static_cast<int>(n);
                last = static_cast<int>(n);
                ++cycles;
            }
        }
        const double seconds = static_cast<double>(last - first) / SampleRate;
        EXPECT_NEAR(cycles / seconds, hz * (1.0 + ppm / 1e6), 0.2) << ppm;
        EXPECT_NEAR(power / static_cast<double>(out.size() - 2000), 5000.0, 25.0) << ppm;
    }
}

// Through the exact demodulator, a flat grey picture mistuned by df settles at
// sin(step + 2 pi df / 11025 - oscillator step) in the middle of its lines.
TEST(ChannelSimulator, TuningShiftsEveryTone) {
    for (double df : {-200.0, 0.0, 150.0}) {
        Channel c;
        c.tuningHz = df;
        c.leadIn = 0;
        const auto bytes = Simulate(Transmission::Still(Flat(100), 2), c);
        Demodulator demod;
        double sum = 0;
        int count = 0;
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            const float x = Demodulate(demod, bytes[n] - 128);
            const std::size_t inLine = n % SamplesPerLine;
            if (n >= SamplesPerFrame + 10 * SamplesPerLine && inLine >= 50 && inLine < 130) {
                sum += x;
                ++count;
            }
        }
        const double expected =
            std::sin(PixelStep(100) + 2 * std::numbers::pi * df / SampleRate - RxOscillatorStep);
        EXPECT_NEAR(sum / count, expected, 0.005) << df;
    }
}

TEST(ChannelSimulator, ClicksComeAtTheAskedRateAtFullScale) {
    Channel c;
    c.clicksPerSecond = 20;
    const auto bytes = Simulate(Transmission::Still(Flat(128), 40), c);  // about 29 s
    int fullScale = 0;
    for (std::uint8_t b : bytes)
        fullScale += (b == 0 || b == 255) ? 1 : 0;
    const double seconds = static_cast<double>(bytes.size()) / SampleRate;
    // Two samples a click on average.
    EXPECT_NEAR(fullScale / seconds, 2 * 20.0, 6.0);
}

TEST(ChannelSimulator, SceneChangeSwitchesThePictureFromItsFrame) {
    const TxPicture a = Flat(10), b = Flat(200);
    const Transmission tx = Transmission::SceneChange(a, b, 5, 3);
    ASSERT_EQ(tx.frames.size(), 5u);
    EXPECT_EQ(tx.frames[2], a);
    EXPECT_EQ(tx.frames[3], b);
}

// The robust receiver's measure: the sent picture itself scores 1 in place; moved, it is out
// of place; brighter, it shows the bias.
TEST(PictureQuality, RobustMeasureScoresShiftsAndBias) {
    const TxPicture sent = MakePicture(PictureKind::Structured);
    const robust::Picture exact = SentLayout(sent);
    FrameQuality q = RobustFrameQuality(exact.data(), sent);
    EXPECT_NEAR(q.correlation, 1.0, 1e-9);
    EXPECT_NEAR(q.greyBias, 0.0, 1e-9);
    EXPECT_TRUE(q.inPlace);

    robust::Picture moved{};
    for (int y = 0; y < RxPictureHeight; ++y)
        for (int x = 2; x < RxPictureWidth; ++x)
            for (int b = 0; b < 3; ++b)
                moved[y * RxPictureStride + x * 3 + b] =
                    exact[y * RxPictureStride + (x - 2) * 3 + b];
    q = RobustFrameQuality(moved.data(), sent);
    EXPECT_FALSE(q.inPlace);
    EXPECT_EQ(q.offset, 2);

    robust::Picture brighter = exact;
    for (auto& v : brighter)
        v = static_cast<std::uint8_t>(std::min(255, v + 10));
    q = RobustFrameQuality(brighter.data(), sent);
    EXPECT_TRUE(q.inPlace);
    EXPECT_NEAR(q.greyBias, 10.0, 1.0);
}

// The exact receiver on the simulator shows what it was measured to do on radio channels: a
// clean picture in place, falling apart with noise, no lock at +150 Hz.
struct ExactCase {
    ChannelCase c;
    double atLeast, atMost;
};

TEST(PictureQuality, ExactReceiverOnSimulatedChannels) {
    const ExactCase cases[] = {
        {{"clean", {}}, 0.95, 1.0},
        {{"12 dB", {.snrDb = 12}}, 0.5, 0.8},
        {{"6 dB", {.snrDb = 6}}, 0.15, 0.4},
        {{"+150 Hz", {.tuningHz = 150}}, 0.0, 0.5},
        {{"level x0.02", {.level = 0.02}}, 0.8, 0.95},
    };
    for (const ExactCase& e : cases) {
        const Quality q = Measure(e.c, ReceiverKind::Exact);
        EXPECT_GE(q.medianCorrelation, e.atLeast) << e.c.name;
        EXPECT_LE(q.medianCorrelation, e.atMost) << e.c.name;
    }
    const Quality clean = Measure(cases[0].c, ReceiverKind::Exact);
    EXPECT_LE(std::abs(clean.last.offset), 1);
    EXPECT_GT(clean.inPlaceShare, 0.99);
    // The rising test ramp hides the line syncs: the lines take many frames to line up.
    const Quality ramp = Measure({"ramp", {}, PictureKind::Ramp, 40}, ReceiverKind::Exact);
    EXPECT_GE(ramp.inPlaceFrom, 8);
    EXPECT_LE(ramp.inPlaceFrom, 30);
}

}  // namespace
}  // namespace nimbrel::channel
