// SPDX-License-Identifier: GPL-3.0-or-later
// Which whole pictures auto-save and the history keep: a still scene once, even through heavy
// noise; a changed block, a slow drift once it adds up, and a new transmission after a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/rx/scene_change.h"

namespace nimbrel {
namespace {

using Picture = std::vector<std::uint8_t>;
constexpr std::int64_t Frame = 7920;

// A still scene: a ramp left to right.
Picture Scene() {
    Picture p(RxPictureBytes);
    for (int y = 0; y < RxPictureHeight; ++y)
        for (int x = 0; x < RxPictureWidth; ++x)
            std::fill_n(p.begin() + y * RxPictureStride + 3 * x, 3,
                        static_cast<std::uint8_t>(40 + x));
    return p;
}

Picture WithNoise(Picture p, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(0.0, sigma);
    for (int i = 0; i < RxPictureBytes; i += 3)
        std::fill_n(p.begin() + i, 3,
                    static_cast<std::uint8_t>(std::clamp(p[i] + d(rng), 0.0, 255.0)));
    return p;
}

// The block at x 40-59, y 30-44 brightened by delta.
Picture WithBlock(Picture p, int delta) {
    for (int y = 30; y < 45; ++y)
        for (int x = 40; x < 60; ++x)
            for (int c = 0; c < 3; ++c) {
                auto& b = p[y * RxPictureStride + 3 * x + c];
                b = static_cast<std::uint8_t>(std::clamp(b + delta, 0, 255));
            }
    return p;
}

struct Case {
    std::string name;
    // The pictures after the first, each one frame after the one before unless gap says more.
    std::vector<Picture> after;
    std::int64_t gap;
    std::vector<SceneVerdict> verdicts;
};

// The case's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SceneChangeTest : public ::testing::TestWithParam<Case> {};

TEST_P(SceneChangeTest, KeepsTheFirstOfATransmissionAndEachChangedScene) {
    SceneChange scene;
    std::int64_t now = 5000;
    ASSERT_EQ(JudgeScene(scene, Scene().data(), now), SceneVerdict::NewTransmission);
    std::vector<SceneVerdict> got;
    for (const Picture& p : GetParam().after) {
        now += GetParam().gap;
        got.push_back(JudgeScene(scene, p.data(), now));
    }
    EXPECT_EQ(got, GetParam().verdicts);
}

using V = SceneVerdict;
INSTANTIATE_TEST_SUITE_P(
    Pictures, SceneChangeTest,
    ::testing::Values(
        Case{"StillScene", {Scene(), Scene(), Scene()}, Frame, {V::Same, V::Same, V::Same}},
        Case{"StillSceneInHeavyNoise",
             {WithNoise(Scene(), 40, 1), WithNoise(Scene(), 40, 2), WithNoise(Scene(), 40, 3)},
             Frame,
             {V::Same, V::Same, V::Same}},
        Case{"OneBlockChanges",
             {WithBlock(Scene(), 30), WithBlock(Scene(), 30), Scene()},
             Frame,
             {V::Changed, V::Same, V::Changed}},
        Case{"SmallChangeIsTheSameScene", {WithBlock(Scene(), 10)}, Frame, {V::Same}},
        // 6 levels a frame: the third step is 18 from the kept picture.
        Case{"SlowDriftAddsUp",
             {WithBlock(Scene(), 6), WithBlock(Scene(), 12), WithBlock(Scene(), 18),
              WithBlock(Scene(), 24)},
             Frame,
             {V::Same, V::Same, V::Changed, V::Same}},
        Case{"AfterAGap", {Scene(), Scene()}, 4 * Frame, {V::NewTransmission, V::NewTransmission}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace nimbrel
