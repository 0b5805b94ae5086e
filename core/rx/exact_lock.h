// SPDX-License-Identifier: GPL-3.0-or-later
// The exact receiver's lock, told from its whole frames (core/rx/whole_frames.h): locked while
// whole frames keep coming one frame apart, with the number of frames the lock has held. The
// exact receiver has no lock state of its own; a whole frame needs two vertical syncs on time,
// which noise almost never gives, so a run of them is what an operator means by "locked".
//
// Part of the signal core (nimbrel_core): standard library only.
//
// Input: the count of every sample fed to the receiver, and each whole frame as it is found.
// Output: whether the receiver is locked now, and the whole frames of the current lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/rx/whole_frames.h"

namespace nimbrel {

// A whole frame is confirmed up to a frame after it ends; one frame more without another ends
// the lock.
inline constexpr std::int64_t ExactLockHoldSamples = 2 * WholeFrameSamples + WholeFrameSlack;

struct ExactLock {
    std::int64_t samples = 0;     // fed so far
    std::int64_t lastWhole = -1;  // sample count at the last whole frame, -1 for none
    std::uint64_t frames = 0;     // whole frames of the current lock
};

void ExactLockSamples(ExactLock& lock, std::size_t count);
// A whole frame was found now.
void ExactLockWholeFrame(ExactLock& lock);
bool ExactLocked(const ExactLock& lock);
// The whole frames of the current lock; 0 while not locked.
std::uint64_t ExactLockFrames(const ExactLock& lock);

}  // namespace nimbrel
