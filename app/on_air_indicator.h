// SPDX-License-Identifier: GPL-3.0-or-later
// The on-air mark of the station window's status bar: while the transmitter runs, a red
// "ON AIR" with the time on air and the time left to the TX time-out; hidden otherwise. It
// follows the transmitter's state as it is told it, starting its clock when TX goes on, so it
// needs nothing from the way TX is switched.
#pragma once

#include <QElapsedTimer>
#include <QLabel>

namespace nimbrel {

// "ON AIR 01:05 · 8:55 left": minutes and seconds on air (hours in front past an hour), then
// the time left to the time-out, or nothing more when there is no time-out (timeoutSeconds 0).
QString OnAirText(qint64 elapsedMs, int timeoutSeconds);

class OnAirIndicator : public QLabel {
  public:
    explicit OnAirIndicator(QWidget* parent = nullptr);

    // The transmitter's state now: shows and counts while on, hides when off.
    void Follow(bool transmitting, int timeoutSeconds);
    bool OnAir() const { return onAir_; }

  private:
    QElapsedTimer clock_;
    bool onAir_ = false;
};

}  // namespace nimbrel
