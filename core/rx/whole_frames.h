// SPDX-License-Identifier: GPL-3.0-or-later
// Whole frames: tells which received frames are whole pictures of a signal, the kind worth
// keeping, each once. A locked receiver ends each frame at its 60th line, a few samples before
// the next vertical sync, so the boundary that ends a frame says little by itself. A frame is
// whole when
//   - it began at a vertical sync that came one frame after the one before,
//   - it stored at least 59 of its 60 lines (a vertical sync that comes a little early cuts the
//     last one), and
//   - the vertical sync after it comes one frame after its own: the one that ends it, or the one
//     a few samples after its 60th line.
// Noise gives vertical syncs too, but almost never two in a row at the frame's spacing, and a
// signal that stops or fades mid-frame gives no vertical sync on time after it.
//
// Part of the signal core (nimbrel_core): standard library only.
//
// Input: each frame boundary's cause, with picture assembly and sync detection as the boundary
// found them (from the frameEnded hook). Output: the picture of a whole frame when one is known
// to be whole, at the boundary that ends it or at the vertical sync just after.
#pragma once

#include <cstdint>

#include "core/rx/picture_assembly.h"
#include "core/rx/sync.h"

namespace nimbrel {

using RxPictureArray = decltype(PictureAssembly::RxPicture);

inline constexpr int WholeFrameMinLines = LinesPerFrame - 1;
// One frame is 60 lines of 132 samples. A vertical sync this close to that counts as on time:
// room for a sender whose sample clock is 0.5 % off ours.
inline constexpr std::int64_t WholeFrameSamples = std::int64_t{LinesPerFrame} * SyncSamplesPerLine;
inline constexpr std::int64_t WholeFrameSlack = 40;

struct WholeFrames {
    // Whether the frame now running began at a vertical sync that came on time.
    bool beganOnTime = false;
    // Line position where the frame now running began (a vertical sync does not restart the line).
    std::int32_t startPosition = 0;
    // Samples since the last vertical sync.
    std::int64_t sinceSync = 0;
    // A frame that ended at its 60th line, kept until the vertical sync after it says whether it
    // was whole.
    bool holding = false;
    RxPictureArray held{};
};

// Call at every frame boundary, before picture assembly restarts its rows. Returns the picture
// of the whole frame that this boundary completes or confirms, or null; each whole frame comes
// once. The picture is valid until the next call.
const RxPictureArray* WholeFrameEnded(WholeFrames& frames, BoundaryCause cause,
                                      const PictureAssembly& picture, const SyncState& sync);

}  // namespace nimbrel
