// SPDX-License-Identifier: GPL-3.0-or-later
// The on-air mark; see on_air_indicator.h.
#include "app/on_air_indicator.h"

#include <algorithm>

namespace nimbrel {

namespace {

// "m:ss", or "h:mm:ss" past an hour; minutes at least minuteDigits wide.
QString Clock(qint64 seconds, int minuteDigits) {
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    const QString ms = QStringLiteral("%1:%2")
                           .arg(m, h > 0 ? 2 : minuteDigits, 10, QLatin1Char('0'))
                           .arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QStringLiteral("%1:%2").arg(h).arg(ms) : ms;
}

}  // namespace

QString OnAirText(qint64 elapsedMs, int timeoutSeconds) {
    const qint64 elapsed = std::max<qint64>(elapsedMs, 0) / 1000;
    // The elapsed time with two-digit minutes, so that the mark keeps its width.
    QString text = QStringLiteral("ON AIR %1").arg(Clock(elapsed, 2));
    if (timeoutSeconds > 0) {
        // Rounded up: "0:01 left" until the very last second.
        const qint64 leftMs = std::max<qint64>(qint64{timeoutSeconds} * 1000 - elapsedMs, 0);
        text += QStringLiteral(" \u00b7 %1 left").arg(Clock((leftMs + 999) / 1000, 1));
    }
    return text;
}

OnAirIndicator::OnAirIndicator(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("onAir"));
    setStyleSheet(
        QStringLiteral("QLabel { background: #d00000; color: white; font-weight: bold;"
                       " padding: 0px 6px; border-radius: 3px; }"));
    setToolTip(QStringLiteral("Transmitting. Esc stops the transmitter and drops PTT."));
    hide();
}

void OnAirIndicator::Follow(bool transmitting, int timeoutSeconds) {
    if (transmitting && !onAir_)
        clock_.start();
    onAir_ = transmitting;
    if (!transmitting) {
        hide();
        return;
    }
    setText(OnAirText(clock_.elapsed(), timeoutSeconds));
    show();
}

}  // namespace nimbrel
