// SPDX-License-Identifier: GPL-3.0-or-later
// The channel simulator delivers what it is asked for (the synthesiser's bytes when clean, the
// SNR, clock, tuning and clicks it is set to), and the quality measures score pictures right.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "core/rx/demodulator.h"
#include "core/tx/synthesiser.h"
#include "tests/channel/quality.h"

namespace nimbrel::channel {
namespace {

TxPicture Flat(std::uint8_t v) {
    TxPicture p;
    p.fill(v);
    return p;
}

// Averaged power spectrum of x in 1024-sample Hann-windowed blocks: bins[k] is the power of
// bin k (k * 11025 / 1024 Hz), scaled so that the bins of a band sum to the band's power.
constexpr int SpectrumSize = 1024;
std::vector<double> PowerSpectrum(const std::vector<double>& x) {
    constexpr int N = SpectrumSize;
    std::vector<double> window(N), cosine(N), sine(N);
    double windowPower = 0;
    for (int n = 0; n < N; ++n) {
        window[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / N);
        windowPower += window[n] * window[n];
        cosine[n] = std::cos(2 * std::numbers::pi * n / N);
        sine[n] = std::sin(2 * std::numbers::pi * n / N);
    }
    std::vector<double> bins(N / 2, 0.0);
    int blocks = 0;
    std::vector<double> block(N);
    for (std::size_t at = 0; at + N <= x.size(); at += N / 2, ++blocks) {
        for (int n = 0; n < N; ++n)
            block[n] = window[n] * x[at + n];
        for (int k = 1; k < N / 2; ++k) {
            double re = 0, im = 0;
            for (int n = 0, i = 0; n < N; ++n, i = (i + k) % N) {
                re += block[n] * cosine[i];
                im -= block[n] * sine[i];
            }
            bins[k] += 2.0 * (re * re + im * im) / windowPower / N;
        }
    }
    for (double& b : bins)
        b /= blocks;
    return bins;
}

int Bin(double hz) {
    return static_cast<int>(std::lround(hz * SpectrumSize / SampleRate));
}

double BandPower(const std::vector<double>& bins, double lowHz, double highHz) {
    double sum = 0;
    for (int k = Bin(lowHz); k <= Bin(highHz); ++k)
        sum += bins[static_cast<std::size_t>(k)];
    return sum;
}

double Db(double ratio) {
    return 10 * std::log10(ratio);
}

// What the channel adds with no signal, before the sound card (around 0).
std::vector<double> ChannelAlone(const Channel& channel, std::size_t count) {
    Channel alone = channel;
    alone.leadIn = static_cast<int>(count);
    return ChannelSignal(Transmission{}, alone);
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
    const Channel channels[] = {
        {.snrDb = 6, .clicksPerSecond = 10},
        {.snrDb = 3, .noise = NoiseKind::Pink},
        // Every part of a radio's channel at once.
        {.snrDb = 10,
         .noise = NoiseKind::Passband,
         .fading = Watterson(FadingPreset::Disturbed),
         .carrierLevel = 0.2,
         .speechLevel = 0.3,
         .ssbFilter = true,
         .codec = Codec::Opus16kHz,
         .ppm = 300},
    };
    for (Channel c : channels) {
        const auto first = Simulate(tx, c);
        EXPECT_EQ(first, Simulate(tx, c)) << c.snrDb;
        c.seed = 2;
        EXPECT_NE(first, Simulate(tx, c)) << c.snrDb;
    }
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

// Noise by the field's SNR: its density inside the passband, times 3000 Hz, is the nominal
// signal's power (amplitude 100) over the SNR, for white noise and for noise confined to the
// SSB receiver's passband; passband noise has nothing outside 300-2700 Hz.
TEST(ChannelSimulator, NoiseDensityIn3kHzGivesTheAskedSnr) {
    struct Case {
        NoiseKind kind;
        double snrDb;
    };
    for (const Case c : {Case{NoiseKind::White, 6}, Case{NoiseKind::Passband, 12},
                         Case{NoiseKind::Passband, -3}}) {
        Channel channel;
        channel.noise = c.kind;
        channel.snrDb = c.snrDb;
        const auto bins = PowerSpectrum(ChannelAlone(channel, 20 * SampleRate));
        const double density =
            BandPower(bins, 800, 2200) / (Bin(2200) - Bin(800) + 1) * SpectrumSize / SampleRate;
        const double label = c.kind == NoiseKind::White ? 0 : 1;
        EXPECT_NEAR(Db(5000.0 / (density * 3000.0)), c.snrDb, 0.2) << label << " " << c.snrDb;
        const double inBand = BandPower(bins, 500, 2500);
        if (c.kind == NoiseKind::Passband) {
            EXPECT_LT(Db(BandPower(bins, 20, 150) / inBand), -40) << c.snrDb;
            EXPECT_LT(Db(BandPower(bins, 3000, 5500) / inBand), -40) << c.snrDb;
            const double total = BandPower(bins, 20, 5500);
            EXPECT_NEAR(total / (density * 2400.0), 1.0, 0.05) << c.snrDb;
        } else {
            EXPECT_NEAR(Db(BandPower(bins, 3000, 5000) / BandPower(bins, 800, 2800)), 0.0, 0.2);
        }
    }
}

// The SSB receiver's filter: flat over the picture's tones, half power at 300 and 2700 Hz,
// steep outside.
TEST(ChannelSimulator, SsbFilterPassesThePictureBandAndStopsTheRest) {
    struct Point {
        double hz, atLeastDb, atMostDb;
    };
    const Point mask[] = {{100, -200, -30},   {300, -3.6, -2.4}, {600, -0.3, 0.1},
                          {1200, -0.1, 0.1},  {1500, -0.1, 0.1}, {2300, -1.0, 0.1},
                          {2700, -3.6, -2.4}, {3500, -200, -15}, {5000, -200, -45}};
    for (const Point& p : mask) {
        std::vector<double> tone(2 * SampleRate);
        for (std::size_t n = 0; n < tone.size(); ++n)
            tone[n] = std::sin(2 * std::numbers::pi * p.hz * static_cast<double>(n) / SampleRate);
        const std::vector<double> out = SsbFilter(tone);
        double in = 0, passed = 0;
        for (std::size_t n = SampleRate; n < tone.size(); ++n) {
            in += tone[n] * tone[n];
            passed += out[n] * out[n];
        }
        EXPECT_GE(Db(passed / in), p.atLeastDb) << p.hz;
        EXPECT_LE(Db(passed / in), p.atMostDb) << p.hz;
    }
}

// Each Watterson preset's path gains have unit mean power, and their autocorrelation falls as a
// Gaussian Doppler spectrum of the preset's spread makes it fall: |R(tau)| =
// exp(-2 pi^2 sigma^2 tau^2), sigma half the spread.
class WattersonPresets : public testing::TestWithParam<FadingPreset> {};

TEST_P(WattersonPresets, PathGainsHaveUnitPowerAndTheirDopplerSpread) {
    const Fading fading = Watterson(GetParam());
    const double rate = DopplerRate(fading.spreadHz);
    const auto gains = DopplerGains(fading.spreadHz, rate, 400000, 7);
    constexpr std::size_t Lag = 10;
    double power = 0;
    std::complex<double> lagged = 0;
    for (std::size_t n = 0; n + Lag < gains.size(); ++n) {
        power += std::norm(gains[n]);
        lagged += gains[n + Lag] * std::conj(gains[n]);
    }
    EXPECT_NEAR(power / static_cast<double>(gains.size() - Lag), 1.0, 0.05);
    const double r = std::abs(lagged) / power;
    const double tau = Lag / rate;
    const double sigma = std::sqrt(-std::log(r) / (2 * std::numbers::pi * std::numbers::pi)) / tau;
    EXPECT_NEAR(2 * sigma / fading.spreadHz, 1.0, 0.1);
}

}  // namespace

// The preset's name, where GoogleTest prints GetParam() beside the test's name (found beside the
// preset, outside the file's own namespace).
void PrintTo(FadingPreset preset, std::ostream* os) {
    *os << FadingName(preset);
}

namespace {

INSTANTIATE_TEST_SUITE_P(ChannelSimulator, WattersonPresets,
                         testing::Values(FadingPreset::Good, FadingPreset::Moderate,
                                         FadingPreset::Poor, FadingPreset::Flutter,
                                         FadingPreset::Disturbed),
                         [](const testing::TestParamInfo<FadingPreset>& info) {
                             std::string name(FadingName(info.param));
                             name.erase(0, name.find(' ') + 1);
                             return name;
                         });

// Through the faded channel a tone keeps its mean power, and an impulse arrives on two paths of
// equal mean power the preset's delay apart.
TEST(ChannelSimulator, FadingKeepsMeanPowerAndDelaysTheSecondPath) {
    const Fading disturbed = Watterson(FadingPreset::Disturbed);
    std::vector<double> tone(120 * SampleRate);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = 100 * std::sin(2 * std::numbers::pi * 1700 * static_cast<double>(n) / SampleRate);
    const std::vector<double> faded = Fade(tone, disturbed, 3);
    double power = 0;
    for (double v : faded)
        power += v * v;
    EXPECT_NEAR(power / static_cast<double>(faded.size()) / 5000.0, 1.0, 0.12);

    // Impulses 2000 samples apart; the energy 0-4 samples around each and around the echo.
    const int delay = static_cast<int>(std::lround(disturbed.delayMs * 1e-3 * SampleRate));
    std::vector<double> impulses(120 * SampleRate, 0.0);
    for (std::size_t n = 1000; n < impulses.size(); n += 2000)
        impulses[n] = 1.0;
    const std::vector<double> out = Fade(impulses, disturbed, 4);
    double direct = 0, echo = 0, total = 0;
    for (std::size_t n = 1000; n + 1000 < out.size(); n += 2000) {
        for (int d = -200; d < 200; ++d) {
            const double e = out[n + d] * out[n + d];
            total += e;
            if (std::abs(d) <= 4)
                direct += e;
            if (std::abs(d - delay) <= 4)
                echo += e;
        }
    }
    EXPECT_NEAR(direct / total, 0.5, 0.15);
    EXPECT_NEAR(echo / total, 0.5, 0.15);
}

// Signal-less inputs: none has a tone at 1200 Hz that stands out of its noise, unless a
// carrier is asked for; each has the level it was asked for.
struct SignalLessCase {
    const char* name;
    Channel channel;
    bool carrier;
};

TEST(ChannelSimulator, SignalLessInputsHaveNoToneAt1200HzUnlessAsked) {
    const SignalLessCase cases[] = {
        {"white", {.snrDb = 6}, false},
        {"passband", {.snrDb = 3, .noise = NoiseKind::Passband}, false},
        {"pink", {.snrDb = 6, .noise = NoiseKind::Pink}, false},
        {"carrier",
         {.snrDb = 10, .noise = NoiseKind::Passband, .carrierHz = 1195, .carrierLevel = 0.5},
         true},
        {"speech",
         {.snrDb = 25, .noise = NoiseKind::Passband, .speechLevel = 1.0, .ssbFilter = true},
         false},
    };
    for (const SignalLessCase& c : cases) {
        if (c.channel.speechLevel > 0 && !SpeechAvailable()) {
            std::printf("espeak-ng is not installed: no speech case\n");
            continue;
        }
        const auto bins = PowerSpectrum(ChannelAlone(c.channel, 30 * SampleRate));
        double strongest = 0;
        for (int k = Bin(1180); k <= Bin(1220); ++k)
            strongest = std::max(strongest, bins[static_cast<std::size_t>(k)]);
        std::vector<double> around(bins.begin() + Bin(900), bins.begin() + Bin(1500));
        std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
        const double typical = around[around.size() / 2];
        if (c.carrier)
            EXPECT_GT(Db(strongest / typical), 20) << c.name;
        else
            EXPECT_LT(Db(strongest / typical), 6) << c.name;
    }
}

// The codec path keeps the picture signal in time and at its level, and changes it as a lossy
// codec does (not at all without libopus).
TEST(ChannelSimulator, CodecPathKeepsTheSignalInTime) {
    if (!CodecAvailable())
        GTEST_SKIP() << "built without libopus";
    const std::vector<double> x =
        TransmittedSignal(Transmission::Still(MakePicture(PictureKind::Structured), 3), 0.0);
    for (Codec codec : {Codec::Opus16kHz, Codec::Opus8kHz}) {
        const std::vector<double> y = ThroughCodec(x, codec);
        ASSERT_EQ(y.size(), x.size());
        int bestLag = 0;
        double best = -1, power = 0, passed = 0;
        for (int lag = -20; lag <= 20; ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (std::size_t n = 100; n + 100 < x.size(); ++n) {
                xy += x[n] * y[n + lag];
                xx += x[n] * x[n];
                yy += y[n + lag] * y[n + lag];
            }
            if (xy / std::sqrt(xx * yy) > best) {
                best = xy / std::sqrt(xx * yy);
                bestLag = lag;
                power = xx;
                passed = yy;
            }
        }
        const int label = static_cast<int>(codec);
        EXPECT_EQ(bestLag, 0) << label;
        EXPECT_GT(best, 0.8) << label;
        EXPECT_LT(best, 0.99) << label;
        // Narrow-band Opus (8 kHz) gives back about 2.5 dB less.
        EXPECT_GT(Db(passed / power), -3.5) << label;
        EXPECT_LT(Db(passed / power), 1.0) << label;
    }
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

    // Two columns, and as far as a frame placed on a two-path channel's other path (2.4 ms).
    for (int shift : {2, 32}) {
        robust::Picture moved{};
        for (int y = 0; y < RxPictureHeight; ++y)
            for (int x = shift; x < RxPictureWidth; ++x)
                for (int b = 0; b < 3; ++b)
                    moved[y * RxPictureStride + x * 3 + b] =
                        exact[y * RxPictureStride + (x - shift) * 3 + b];
        q = RobustFrameQuality(moved.data(), sent);
        EXPECT_FALSE(q.inPlace) << shift;
        EXPECT_EQ(q.offset, shift);
    }

    robust::Picture brighter = exact;
    for (auto& v : brighter)
        v = static_cast<std::uint8_t>(std::min(255, v + 10));
    q = RobustFrameQuality(brighter.data(), sent);
    EXPECT_TRUE(q.inPlace);
    EXPECT_NEAR(q.greyBias, 10.0, 1.0);
}

// Steadiness counts a picture moved from its neighbour's place, not the wander that noise gives
// the best fit of a picture that stays put. At -3 dB in the passband the robust receiver places
// its frames to within a sample of each other, yet the best fits of its noisy pictures wander
// by up to 3 sent columns (with a fixed margin a third of the neighbours of the face counted as
// moved); of the neighbours placed within a sample, nearly all count as steady. Moved 20 sent
// columns from its neighbour (half a path delay), such a picture is moved; a clean one, two
// sent columns; and one shown on a two-path channel's other path, its neighbour's picture beside.
TEST(PictureQuality, SteadinessToldFromNoise) {
    int together = 0, steady = 0;
    const FrameQuality* noisy = nullptr;
    std::vector<FrameQuality> kept;
    for (PictureKind kind : {PictureKind::Face, PictureKind::Portrait}) {
        for (std::uint32_t seed : {1u, 2u}) {
            Channel channel;
            channel.noise = NoiseKind::Passband;
            channel.snrDb = -3;
            channel.seed = seed;
            const TxPicture sent = MakePicture(kind);
            const std::vector<std::uint8_t> bytes =
                Simulate(Transmission::Still(sent, 20), channel);
            robust::Receiver rx;
            std::vector<std::pair<double, FrameQuality>> pictures;
            rx.frameReady = [&](const robust::Picture& p) {
                pictures.emplace_back(rx.status().frameStart, RobustFrameQuality(p.data(), sent));
            };
            for (std::size_t at = 0; at < bytes.size(); at += 512)
                rx.Process(bytes.data() + at, std::min<std::size_t>(512, bytes.size() - at));
            const double frame = ReceivedFrameLength(channel);
            for (std::size_t k = 1; k < pictures.size(); ++k) {
                const double apart = pictures[k].first - pictures[k - 1].first;
                if (std::abs(apart - std::round(apart / frame) * frame) > 1.0)
                    continue;
                ++together;
                steady += SteadyAfter(pictures[k].second, pictures[k - 1].second) ? 1 : 0;
            }
            kept.push_back(pictures.back().second);
        }
    }
    EXPECT_GE(together, 50);
    EXPECT_GE(steady, together - 2) << together;

    noisy = &kept.front();
    FrameQuality farOff;
    farOff.offset = noisy->offset + 40;
    EXPECT_FALSE(SteadyAfter(*noisy, farOff));
    const TxPicture face = MakePicture(PictureKind::Face);
    const robust::Picture clean = SentLayout(face);
    const FrameQuality inPlace = RobustFrameQuality(clean.data(), face);
    FrameQuality twoColumnsOff;
    twoColumnsOff.offset = inPlace.offset + 4;
    EXPECT_FALSE(SteadyAfter(inPlace, twoColumnsOff));

    // A two-path frame shown 20 sent columns off, with the weaker path's picture where its
    // neighbour lies: its errors (that other picture) are akin over many pixels, yet it is moved.
    robust::Picture ghosted = clean;
    for (int y = 0; y < RxPictureHeight; ++y)
        for (int x = 6; x < RxPictureWidth; ++x)
            for (int b = 0; b < 3; ++b) {
                const int from = x - 40;
                const double moved = from >= 6 ? clean[y * RxPictureStride + from * 3 + b] : 0.0;
                ghosted[y * RxPictureStride + x * 3 + b] = static_cast<std::uint8_t>(
                    0.55 * moved + 0.45 * clean[y * RxPictureStride + x * 3 + b]);
            }
    const FrameQuality ghost = RobustFrameQuality(ghosted.data(), face);
    EXPECT_EQ(ghost.offset, 40);
    EXPECT_FALSE(SteadyAfter(ghost, inPlace));
}

// The clean ramp's measures: none on the ramp as sent; a zigzag of +-5 from column to column
// reads 5; a first sent column 40 levels bright and a last one 60 dark read so, beside the line
// through their next two columns (which the zigzag moves by 15).
TEST(PictureQuality, RobustMeasureFindsZigzagAndDarkEdgeColumns) {
    const TxPicture ramp = MakePicture(PictureKind::Ramp);
    const robust::Picture sent = SentLayout(ramp);
    FrameQuality q = RobustFrameQuality(sent.data(), ramp);
    EXPECT_NEAR(q.zigzagRms, 0.0, 1e-9);
    EXPECT_NEAR(q.firstColumnDeviation, 0.0, 1e-9);
    EXPECT_NEAR(q.lastColumnDeviation, 0.0, 1e-9);

    robust::Picture changed = sent;
    for (int y = 0; y < RxPictureHeight; ++y) {
        for (int x = 6; x < RxPictureWidth; ++x) {
            const int column = x / 2;
            int delta = column % 2 ? 5 : -5;
            delta += column == 3 ? 40 : column == 79 ? -60 : 0;
            for (int b = 0; b < 3; ++b) {
                std::uint8_t& v = changed[y * RxPictureStride + x * 3 + b];
                v = static_cast<std::uint8_t>(std::clamp(v + delta, 0, 255));
            }
        }
    }
    q = RobustFrameQuality(changed.data(), ramp);
    EXPECT_NEAR(q.zigzagRms, 5.0, 0.1);
    EXPECT_NEAR(q.firstColumnDeviation, 40.0 + 5 + 15, 0.5);
    EXPECT_NEAR(q.lastColumnDeviation, -60.0 + 5 + 15, 0.5);
}

// The exact receiver on the simulator shows what it was measured to do on radio channels: a
// clean picture in place, falling apart with noise, no lock at +150 Hz.
struct ExactCase {
    ChannelCase c;
    double atLeast, atMost;
};

TEST(PictureQuality, ExactReceiverOnSimulatedChannels) {
    std::vector<ExactCase> cases = {
        {{"clean", {}}, 0.95, 1.0},
        {{"12 dB", {.snrDb = 12}}, 0.5, 0.8},
        {{"6 dB", {.snrDb = 6}}, 0.15, 0.4},
        {{"+150 Hz", {.tuningHz = 150}}, 0.0, 0.5},
        {{"level x0.02", {.level = 0.02}}, 0.8, 0.95},
        // A radio's channel: noise only in the passband is milder than white noise of the same
        // SNR; the SSB filter costs a little, two-path fading much, a weak carrier little.
        {{"12 dB in the passband", {.snrDb = 12, .noise = NoiseKind::Passband}}, 0.8, 0.96},
        {{"SSB filter", {.ssbFilter = true}}, 0.9, 0.97},
        {{"CCIR poor, 20 dB",
          {.snrDb = 20, .noise = NoiseKind::Passband, .fading = Watterson(FadingPreset::Poor)}},
         0.3,
         0.75},
        {{"carrier x0.3, 20 dB", {.snrDb = 20, .noise = NoiseKind::Passband, .carrierLevel = 0.3}},
         0.75,
         0.95},
    };
    if (CodecAvailable())
        cases.push_back({{"Opus 16 kbit/s", {.codec = Codec::Opus16kHz}}, 0.55, 0.9});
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

// The exact receiver scored against the sent picture: on a clean channel its picture, brought
// into the sent layout, lies where the sent one does (no shift fits better) and matches it; a
// conversion a sample or a line off would show here as a shift or a lower score.
TEST(PictureQuality, ExactReceiverAgainstTheSentPicture) {
    const ChannelCase clean{"clean", {}, PictureKind::Structured, 8};
    const Transmission tx = CaseTransmission(clean);
    const Quality q =
        MeasureExact(Simulate(tx, clean.channel), tx, clean.channel, ExactReference::SentPicture);
    ASSERT_GE(q.measured, 3);
    EXPECT_GE(q.medianCorrelation, 0.94);
    for (const FrameQuality& f : q.frames) {
        if (f.sentFrame < 4)
            continue;
        EXPECT_EQ(f.offset, 0) << "frame " << f.sentFrame;
        EXPECT_EQ(f.rowOffset, 0) << "frame " << f.sentFrame;
    }
}

// Scored where it fits best, the exact receiver's picture loses nothing for its placement: on a
// clean channel, where it lies in place, it scores about as its own settled reference does;
// mistuned by 50 Hz, its lines sit off their place and score far lower there than where they
// fit best.
TEST(PictureQuality, ExactReceiverAgainstTheSentPictureBestPlaced) {
    const ChannelCase clean{"clean", {}, PictureKind::Structured, 8};
    Channel mistuned;
    mistuned.tuningHz = 50;
    const ChannelCase off{"+50 Hz", mistuned, PictureKind::Portrait, 12};
    for (const ChannelCase& c : {clean, off}) {
        const Transmission tx = CaseTransmission(c);
        const std::vector<std::uint8_t> bytes = Simulate(tx, c.channel);
        const Quality own = MeasureExact(bytes, tx, c.channel);
        const Quality there = MeasureExact(bytes, tx, c.channel, ExactReference::SentPicture);
        const Quality best =
            MeasureExact(bytes, tx, c.channel, ExactReference::SentPictureBestPlaced);
        SCOPED_TRACE(c.name);
        EXPECT_GE(best.medianCorrelation, there.medianCorrelation);
        if (c.channel.tuningHz == 0)
            EXPECT_NEAR(best.medianCorrelation, own.medianCorrelation, 0.02);
        else
            EXPECT_GT(best.medianCorrelation, there.medianCorrelation + 0.05);
    }
}

}  // namespace
}  // namespace nimbrel::channel
