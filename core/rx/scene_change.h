// SPDX-License-Identifier: GPL-3.0-or-later
// Which whole received pictures are worth keeping on their own (auto-save, the picture
// history): the first of a transmission, and then one each time the scene changes. A live
// camera repeats a mostly still scene frame after frame; keeping every frame of it fills a
// folder with thousands of near-copies an hour.
//
// The scene has changed when some block of the picture (20 x 15 pixels, 64 blocks) differs in
// its mean grey from the last kept picture by SceneChangeLevels or more: block means average
// away the noise of a weak signal (a pixel's noise of 40 levels is about 2.3 in a block's mean)
// while a moving hand, a new card or a change of light moves whole blocks. Comparing with the
// last kept picture, not the last received one, lets a slow drift add up until it counts.
// A transmission is new when no whole picture came for NewTransmissionSamples (about 2 s: the
// receiver lost the signal in between).
//
// Part of the signal core (nimbrel_core): standard library only.
//
// Input: each whole picture (160 x 120, 3 bytes a pixel, as RxPicture) with the count of samples
// received when it came. Output: whether it starts a new transmission or shows a changed scene.
#pragma once

#include <array>
#include <cstdint>

#include "core/rx/picture_assembly.h"

namespace nimbrel {

inline constexpr int SceneBlocksX = 8;
inline constexpr int SceneBlocksY = 8;
inline constexpr int SceneChangeLevels = 16;
inline constexpr std::int64_t NewTransmissionSamples = 3 * 7920;

enum class SceneVerdict { Same, Changed, NewTransmission };

struct SceneChange {
    bool have = false;                                      // a picture has been kept
    std::array<float, SceneBlocksX * SceneBlocksY> kept{};  // block means of the last kept one
    std::int64_t lastSeen = 0;  // sample count at the last whole picture
};

// Judges picture, received at sample count now, against the last kept one; a picture that
// is not Same becomes the kept one.
SceneVerdict JudgeScene(SceneChange& scene, const std::uint8_t* picture, std::int64_t now);

}  // namespace nimbrel
