// SPDX-License-Identifier: GPL-3.0-or-later
// Which pictures are worth keeping; see scene_change.h.
#include "core/rx/scene_change.h"

#include <cmath>

namespace nimbrel {

namespace {

// Both divisions must come out exact: with a block count that does not divide the picture size,
// the pixels left over at the right or bottom edge would enter no mean.
constexpr int BlockWidth = RxPictureWidth / SceneBlocksX;    // 20
constexpr int BlockHeight = RxPictureHeight / SceneBlocksY;  // 15

std::array<float, SceneBlocksX * SceneBlocksY> BlockMeans(const std::uint8_t* picture) {
    std::array<float, SceneBlocksX * SceneBlocksY> means{};
    for (int by = 0; by < SceneBlocksY; ++by)
        for (int bx = 0; bx < SceneBlocksX; ++bx) {
            std::int64_t sum = 0;
            for (int y = by * BlockHeight; y < (by + 1) * BlockHeight; ++y) {
                const std::uint8_t* row = picture + y * RxPictureStride;
                for (int x = bx * BlockWidth; x < (bx + 1) * BlockWidth; ++x)
                    sum += row[3 * x] + row[3 * x + 1] + row[3 * x + 2];
            }
            // The divisor counts bytes, 3 x 20 x 15 = 900, so a mean stays on the 0 to 255 scale
            // of a single byte.
            means[by * SceneBlocksX + bx] =
                static_cast<float>(sum) / (3.0f * BlockWidth * BlockHeight);
        }
    return means;
}

}  // namespace

SceneVerdict JudgeScene(SceneChange& scene, const std::uint8_t* picture, std::int64_t now) {
    const auto means = BlockMeans(picture);
    SceneVerdict verdict = SceneVerdict::Same;
    // Without a kept picture there are no means to compare with, so the first one is decided here;
    // a gap of exactly NewTransmissionSamples still goes to the comparison.
    if (!scene.have || now - scene.lastSeen > NewTransmissionSamples) {
        verdict = SceneVerdict::NewTransmission;
    } else {
        // One block is enough: a mean going from 100 to 116 counts, to 115.9 does not.
        for (std::size_t i = 0; i < means.size(); ++i)
            if (std::fabs(means[i] - scene.kept[i]) >= SceneChangeLevels)
                verdict = SceneVerdict::Changed;
    }
    // Set for a Same picture too, otherwise a still scene lasting longer than
    // NewTransmissionSamples would be judged a new transmission.
    scene.lastSeen = now;
    if (verdict != SceneVerdict::Same) {
        scene.have = true;
        scene.kept = means;
    }
    return verdict;
}

}  // namespace nimbrel
