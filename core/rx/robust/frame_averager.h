// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver, frame averager: averages the grey values of successive frames of a still
// scene, recursively over about N frames, and builds the picture that is shown.
//
// The picture is cut into blocks of 4 rows by 4 columns. Each block keeps its own count of
// frames averaged and learns its own noise while it is still; a block whose new values differ
// from its average (mean square) by clearly more than its noise has changed, and restarts from
// the new frame, so a moving part of the scene shows at once while the still rest keeps its
// averaged quality. A still block that restarts loses what it had averaged, so the test lets
// the few large errors of a weak signal pass for noise.
//
// Part of the signal core (nimbrel_core). Input: one GreyFrame per received frame. Output: the
// 160 x 120 picture, each transmitted row in two rows and each column in two columns.
#pragma once

#include <array>

#include "core/rx/robust/picture_sampler.h"
#include "core/rx/robust/robust_receiver.h"

namespace nimbrel::robust {

inline constexpr int BlockSize = 4;
inline constexpr int BlockRows = (PictureLinesPerFrame + BlockSize - 1) / BlockSize;  // 15
inline constexpr int BlockColumns = ColumnsPerLine / BlockSize;                       // 20

struct FrameAverager {
    GreyFrame average{};
    // The same frames read through a sharper filter, averaged with the same weights: what is
    // shown when given. Changes are told on the smoother frames, whose noise is lower.
    GreyFrame sharp{};
    bool withSharp = false;
    std::array<int, BlockRows * BlockColumns> count{};  // frames in each block's average
    double noise = 0.0;  // typical difference of a still block from its average
    // Each block's own noise (mean square per value of one frame), learnt while it is still:
    // noise differs with what the block shows, more at the ends of the grey scale and at edges.
    std::array<double, BlockRows * BlockColumns> blockNoise{};
};

// Takes rows 0 .. lines - 1 of frame into the average over about frames frames (1 or less: the
// new frame alone), and of sharp, the same frame read through a sharper filter, when given;
// rows from lines on keep what they had.
void AverageFrame(FrameAverager& averager, const GreyFrame& frame, int lines, int frames,
                  const GreyFrame* sharp = nullptr);

// The averaged grey, rounded and clamped to 0-255, in the receiver's picture layout.
void DrawPicture(const FrameAverager& averager, Picture& picture);

}  // namespace nimbrel::robust
