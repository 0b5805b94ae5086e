// SPDX-License-Identifier: GPL-3.0-or-later
// The robust receiver's carrier notch: a steady carrier beside the sync tone is taken out and
// the signal kept; a clean still picture (whose sync pulses repeat line after line and form
// lines of their own in the spectrum) and noise pass through untouched; the notch goes when
// the carrier does.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/rx/robust/carrier_notch.h"
#include "tests/channel/channel.h"
#include "tests/channel/test_pictures.h"

namespace nimbrel::channel {
namespace {

constexpr double Rate = 11025.0;
constexpr double Pi = 3.14159265358979323846;

std::vector<int> Notched(std::vector<int> samples) {
    robust::CarrierNotch notch;
    for (std::size_t at = 0; at < samples.size(); at += 512)
        robust::CarrierNotchBlock(notch, samples.data() + at,
                                  std::min<std::size_t>(512, samples.size() - at));
    return samples;
}

std::vector<double> Signal(PictureKind picture, int frames) {
    return TransmittedSignal(Transmission::Still(MakePicture(picture), frames), 0.0);
}

double Carrier(std::size_t n, double hz, double amplitude) {
    return amplitude * std::cos(2.0 * Pi * hz * static_cast<double>(n) / Rate + 0.3);
}

// Once the carrier has stood in two searched blocks (4.5 s), what is left of it beside the
// signal is a small part of it, in the sync burst's neighbourhood and far from it alike.
TEST(RobustCarrierNotch, TakesOutASteadyCarrierAndKeepsTheSignal) {
    for (double hz : {1195.0, 700.0, 1420.0}) {
        const std::vector<double> signal = Signal(PictureKind::Portrait, 15);
        std::vector<int> in(signal.size()), clean(signal.size());
        for (std::size_t n = 0; n < signal.size(); ++n) {
            clean[n] = static_cast<int>(std::lround(signal[n]));
            in[n] = static_cast<int>(std::lround(signal[n] + Carrier(n, hz, 30.0)));
        }
        const std::vector<int> out = Notched(in);
        double left = 0.0, carrier = 0.0;
        for (std::size_t n = signal.size() * 2 / 3; n < signal.size(); ++n) {
            left += std::pow(out[n] - clean[n], 2);
            carrier += std::pow(Carrier(n, hz, 30.0), 2);
        }
        EXPECT_LT(std::sqrt(left / carrier), 0.2) << hz << " Hz";
    }
}

// No carrier: the samples come out exactly as they went in, for still pictures whose every
// line is alike and for noise.
TEST(RobustCarrierNotch, LeavesASignalWithoutACarrierAsItIs) {
    for (PictureKind picture : {PictureKind::Ramp, PictureKind::Structured, PictureKind::Blocks}) {
        const std::vector<double> signal = Signal(picture, 12);
        std::vector<int> in(signal.size());
        for (std::size_t n = 0; n < signal.size(); ++n)
            in[n] = static_cast<int>(std::lround(signal[n]));
        EXPECT_EQ(Notched(in), in) << PictureName(picture);
    }
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 30.0);
    std::vector<int> in(static_cast<std::size_t>(20 * Rate));
    for (int& s : in)
        s = static_cast<int>(std::clamp(std::lround(noise(random)), -127L, 127L));
    EXPECT_EQ(Notched(in), in);
}

// A carrier that stops: a few blocks later the samples pass untouched again.
TEST(RobustCarrierNotch, DropsTheNotchWhenTheCarrierGoes) {
    const std::vector<double> signal = Signal(PictureKind::Portrait, 30);
    const std::size_t stop = signal.size() / 3;
    std::vector<int> in(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n)
        in[n] =
            static_cast<int>(std::lround(signal[n] + (n < stop ? Carrier(n, 1195.0, 30.0) : 0.0)));
    const std::vector<int> out = Notched(in);
    const std::size_t settled = stop + static_cast<std::size_t>(10 * Rate);
    ASSERT_LT(settled, in.size());
    EXPECT_NE(std::vector<int>(out.begin(), out.begin() + stop),
              std::vector<int>(in.begin(), in.begin() + stop));
    EXPECT_EQ(std::vector<int>(out.begin() + settled, out.end()),
              std::vector<int>(in.begin() + settled, in.end()));
}

}  // namespace
}  // namespace nimbrel::channel
