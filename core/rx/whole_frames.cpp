// SPDX-License-Identifier: GPL-3.0-or-later
// Whole frames; see whole_frames.h.
#include "core/rx/whole_frames.h"

namespace nimbrel {

const RxPictureArray* WholeFrameEnded(WholeFrames& frames, BoundaryCause cause,
                                      const PictureAssembly& picture, const SyncState& sync) {
    const bool candidate = frames.beganOnTime && picture.RowCounter >= WholeFrameMinLines;

    // The frame's length in samples: its stored lines and the line in progress, less the part of
    // its first line that the frame before had already run.
    frames.sinceSync += std::int64_t{picture.RowCounter} * SyncSamplesPerLine + sync.LinePosition -
                        frames.startPosition;
    frames.startPosition = sync.LinePosition;

    if (cause == BoundaryCause::LineCount) {
        frames.holding = candidate;
        if (candidate)
            frames.held = picture.RxPicture;
        frames.beganOnTime = false;
        return nullptr;
    }

    const bool onTime = frames.sinceSync >= WholeFrameSamples - WholeFrameSlack &&
                        frames.sinceSync <= WholeFrameSamples + WholeFrameSlack;
    frames.sinceSync = 0;
    const RxPictureArray* whole = nullptr;
    if (onTime && candidate)
        whole = &picture.RxPicture;
    if (onTime && frames.holding)
        whole = &frames.held;
    frames.holding = false;
    frames.beganOnTime = onTime;
    return whole;
}

}  // namespace nimbrel
