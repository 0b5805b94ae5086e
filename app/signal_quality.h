// SPDX-License-Identifier: GPL-3.0-or-later
// The signal-quality line of the station window's status bar: what the receiver being shown
// makes of the signal now. The exact receiver is locked while whole frames keep coming
// (core/rx/exact_lock.h); the robust receiver says whether it is locked and what it measured:
// the signal-to-noise ratio, the tuning offset (as the dial move that would remove it on an
// upper-sideband receiver) and the sender's clock. Both lines go back to "no signal" /
// "searching" when the signal ends.
#pragma once

#include <QString>
#include <cstdint>

#include "core/rx/robust/robust_receiver.h"

namespace nimbrel {

QString ExactQualityText(bool locked, std::uint64_t frames);
QString RobustQualityText(const robust::Status& status);
// The sender's clock as measured, "-35 ppm", or "measuring" while the frames have not yet
// measured it.
QString ClockText(const robust::Status& status);
// The dial move on an upper-sideband receiver that brings a signal measured offsetHz high back
// onto the marks, rounded to 10 Hz: "tune -120 Hz".
QString TuneAdvice(double offsetHz);

}  // namespace nimbrel
