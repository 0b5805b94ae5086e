// SPDX-License-Identifier: GPL-3.0-or-later
// Which received frames count as whole: a minute of clean signal gives all but the first few
// frames, once each and as received, whatever the picture; minutes of noise give none; neither
// does a frame that the signal's end cuts short.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/capture/frame_reduction.h"
#include "core/rx/receiver.h"
#include "core/rx/whole_frames.h"
#include "core/tx/synthesiser.h"

namespace nimbrel {
namespace {

constexpr int SamplesPerSecond = 11025;

std::vector<std::uint8_t> Frames(int count, std::uint8_t grey, bool testPicture) {
    TxFrameStore store;
    for (auto& b : store.bytes)
        b.store(grey);
    std::atomic<int> test{testPicture ? 1 : 0};
    Synthesiser synth;
    std::vector<std::uint8_t> frame(FrameBufferSize), out;
    for (int f = 0; f < count; ++f) {
        const std::size_t n = ComposeFrame(synth, TxSource{&store, &test}, frame.data());
        out.insert(out.end(), frame.begin(), frame.begin() + n);
    }
    return out;
}

std::vector<std::uint8_t> Noise(int seconds, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(128.0, sigma);
    std::vector<std::uint8_t> out(std::size_t(seconds) * SamplesPerSecond);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(std::clamp(d(rng), 0.0, 255.0));
    return out;
}

struct Case {
    std::string name;
    std::function<std::vector<std::uint8_t>()> signal;
    int atLeast;  // whole frames
    int atMost;
    bool ramp = false;  // the frames show the test picture's ramp
};

// The case's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class WholeFramesTest : public ::testing::TestWithParam<Case> {};

TEST_P(WholeFramesTest, KeepsWholeFramesOfASignalOnly) {
    Receiver rx;
    WholeFrames frames;
    int kept = 0;
    rx.picture.frameEnded = [&](BoundaryCause cause) {
        const RxPictureArray* whole = WholeFrameEnded(frames, cause, rx.picture, rx.sync);
        if (whole == nullptr)
            return;
        ++kept;
        // The picture as received: the test picture's ramp climbs along each row.
        const std::uint8_t* row = whole->data() + 60 * RxPictureStride;
        if (GetParam().ramp) {
            EXPECT_LT(row[3 * 40] + 40, row[3 * 120]);
        }
    };
    const std::vector<std::uint8_t> signal = GetParam().signal();
    ProcessBytes(rx, signal.data(), signal.size());
    EXPECT_GE(kept, GetParam().atLeast);
    EXPECT_LE(kept, GetParam().atMost);
}

// 83 frames are a minute; the first three are needed to see two vertical syncs a frame apart.
INSTANTIATE_TEST_SUITE_P(
    Signals, WholeFramesTest,
    ::testing::Values(Case{"TestPicture", [] { return Frames(83, 0, true); }, 79, 81, true},
                      Case{"BlackPicture", [] { return Frames(83, 0, false); }, 79, 81},
                      Case{"WhitePicture", [] { return Frames(83, 255, false); }, 79, 81},
                      Case{"StrongNoise", [] { return Noise(300, 40.0, 1); }, 0, 0},
                      Case{"WeakNoise", [] { return Noise(300, 3.0, 2); }, 0, 0},
                      Case{"SignalThenNoise",
                           [] {
                               // The frame the noise cuts into is not kept.
                               auto s = Frames(10, 0, true);
                               s.resize(s.size() - SamplesPerFrame / 2);
                               const auto n = Noise(120, 20.0, 3);
                               s.insert(s.end(), n.begin(), n.end());
                               return s;
                           },
                           7, 7, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nimbrel
