// SPDX-License-Identifier: GPL-3.0-or-later
// Picture in, picture out: frames composed by the synthesiser, received by the whole chain.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/rx/receiver.h"
#include "core/tx/synthesiser.h"

namespace nimbrel {
namespace {

// A picture whose rows are told apart by their grey level, and whose columns form a ramp, so that
// row order and column order both show.
TxPicture TestCard() {
    TxPicture p{};
    for (int r = 0; r < 60; ++r)
        for (int x = 0; x < 80; ++x) p[r * 80 + x] = static_cast<std::uint8_t>(r < 30 ? 40 + 6 * r : 255 - 6 * (r - 30));
    return p;
}

struct Channel {
    const char* name = "clean";
    double gain = 1.0;
    int offset = 0;
    double noise = 0.0;  // standard deviation in sample units
};

// The case's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const Channel& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::uint8_t> Transmit(const TxPicture& picture, int frames, const Channel& ch) {
    TxFrameStore store;
    StoreTxPicture(store, picture.data(), picture.size());
    std::atomic<int> test{0};
    Synthesiser synth;
    std::vector<std::uint8_t> frame(FrameBufferSize);
    std::vector<std::uint8_t> out;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, ch.noise > 0 ? ch.noise : 1.0);
    for (int f = 0; f < frames; ++f) {
        const std::size_t n = ComposeFrame(synth, TxSource{&store, &test}, frame.data());
        for (std::size_t i = 0; i < n; ++i) {
            double v = (frame[i] - 128.0) * ch.gain + ch.offset;
            if (ch.noise > 0) v += noise(rng);
            out.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v) + 128, 0L, 255L)));
        }
    }
    return out;
}

class Loopback : public ::testing::TestWithParam<Channel> {};

TEST_P(Loopback, RowPairsShowTheTransmittedRows) {
    const TxPicture card = TestCard();
    const auto signal = Transmit(card, 6, GetParam());
    Receiver rx;
    std::vector<std::uint8_t> lastFrame;
    rx.picture.frameEnded = [&](BoundaryCause cause) {
        if (cause == BoundaryCause::VerticalSync)
            lastFrame.assign(rx.picture.RxPicture.begin(), rx.picture.RxPicture.end());
    };
    ProcessBytes(rx, signal.data(), signal.size());
    ASSERT_FALSE(lastFrame.empty());
    EXPECT_GE(rx.sync.verticalSyncs, 5u);

    // Row pair k (1..59) shows transmitted row k-1; compare the middle of each row, where the
    // picture columns lie, with the level the thresholds table predicts (31 black .. 186 white).
    int bad = 0;
    for (int k = 1; k < 60; ++k) {
        const int sent = card[(k - 1) * 80 + 40];
        const double expected = 31.0 + sent * (186.0 - 31.0) / 255.0;
        double sum = 0;
        for (int x = 40; x < 130; ++x) sum += lastFrame[(2 * k) * RxPictureStride + 3 * x];
        const double shown = sum / 90;
        if (std::abs(shown - expected) > 8.0) {
            ++bad;
            ADD_FAILURE() << "row pair " << k << ": shown " << shown << ", expected " << expected;
        }
    }
    EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, Loopback,
                         ::testing::Values(Channel{}, Channel{"half", 0.5, 0, 0.0},
                                           Channel{"offset", 1.0, 20, 0.0},
                                           Channel{"noise", 0.8, 0, 6.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbrel
