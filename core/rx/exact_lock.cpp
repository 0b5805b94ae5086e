// SPDX-License-Identifier: GPL-3.0-or-later
// The exact receiver's lock; see exact_lock.h.
#include "core/rx/exact_lock.h"

namespace nimbrel {

void ExactLockSamples(ExactLock& lock, std::size_t count) {
    lock.samples += static_cast<std::int64_t>(count);
}

void ExactLockWholeFrame(ExactLock& lock) {
    // The lock is tested against the previous whole frame, so lastWhole may move only afterwards;
    // were it set first, the test would always pass and the count would never restart at 1.
    lock.frames = ExactLocked(lock) ? lock.frames + 1 : 1;
    lock.lastWhole = lock.samples;
}

bool ExactLocked(const ExactLock& lock) {
    return lock.lastWhole >= 0 && lock.samples - lock.lastWhole <= ExactLockHoldSamples;
}

std::uint64_t ExactLockFrames(const ExactLock& lock) {
    return ExactLocked(lock) ? lock.frames : 0;
}

}  // namespace nimbrel
