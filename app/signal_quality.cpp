// SPDX-License-Identifier: GPL-3.0-or-later
// The signal-quality line; see signal_quality.h.
#include "app/signal_quality.h"

#include <cmath>

namespace nimbrel {

QString ExactQualityText(bool locked, std::uint64_t frames) {
    if (!locked)
        return QStringLiteral("exact: no signal");
    return QStringLiteral("exact: locked, %1 %2")
        .arg(frames)
        .arg(frames == 1 ? QStringLiteral("frame") : QStringLiteral("frames"));
}

QString TuneAdvice(double offsetHz) {
    const int tens = static_cast<int>(std::lround(-offsetHz / 10.0));
    if (tens == 0)
        return QStringLiteral("tuned");
    return QStringLiteral("tune %1%2 Hz").arg(tens > 0 ? "+" : "-").arg(std::abs(tens) * 10);
}

QString ClockText(const robust::Status& status) {
    // Until the frames have measured the sender's clock, a number (0) would read as "measured,
    // exact"; the line says it is still being measured instead.
    if (!status.clockMeasured)
        return QStringLiteral("measuring");
    return QStringLiteral("%1 ppm").arg(static_cast<int>(std::lround(status.clockPpm)));
}

QString RobustQualityText(const robust::Status& status) {
    if (!status.locked)
        return QStringLiteral("robust: searching");
    return QStringLiteral("robust: locked, SNR %1 dB, %2, clock %3")
        .arg(static_cast<int>(std::lround(status.snrDb)))
        .arg(TuneAdvice(status.tuningHz))
        .arg(ClockText(status));
}

}  // namespace nimbrel
