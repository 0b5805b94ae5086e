// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's periodic tick: it drains the capture ring through the receivers, shows the
// input level, and watches the sound devices and the transmitter for faults and the time-out.
// Nothing here waits for the user: what it finds is shown in boxes that do not stop the tick.
#include "app/main_window.h"

#include <QProgressBar>
#include <optional>

#include "app/picture_window.h"
#include "app/tuning_display.h"

namespace nimbrel {

void MainWindow::PeriodicTick() {
    if (station_.CaptureStopped == 0)
        devices_.DrainCapture(station_.receiver);
    WatchCapture();
    WatchTransmitter();
    // After the drain: the repaint asked for here comes at a frame boundary of a later drain.
    station_.receiver.picture.RepaintDue = 1;
    station_.InputLevel = InputLevel(station_.receiver.demod.level);
    // The robust receiver's measured offsets beside the tuning display, while it is the one shown.
    if (tuning_ != nullptr && tuning_->isVisible())
        tuning_->SetReceiverStatus(receivers_.Robust()
                                       ? std::optional(receivers_.RobustReceiver().status())
                                       : std::nullopt);
    if (levelBar_ == nullptr)
        return;

    const std::uint32_t colour = LevelBarColour(station_.InputLevel);
    if (colour != barColour_) {
        barColour_ = colour;
        levelBar_->setStyleSheet(
            QStringLiteral("QProgressBar { border: 1px solid #808080; background: #c0c0c0; }"
                           "QProgressBar::chunk { background: %1; }")
                .arg(ColourFromColorRef(colour).name()));
    }
    // QProgressBar ignores values outside its range; the bar shows them empty or full. Lost
    // capture shows no level rather than the last one.
    levelBar_->setValue(captureLost_ ? 0 : LevelBarValue(station_.InputLevel));
}

void MainWindow::WatchCapture() {
    if (station_.CaptureStopped != 0)
        return;
    // Lost sound is said once for each run of capture (a new run counts from 0 again).
    const std::uint64_t overruns = devices_.CaptureOverruns();
    if (overruns == 0) {
        overrunsShown_ = false;
    } else if (!overrunsShown_) {
        overrunsShown_ = true;
        Notice(QStringLiteral("the received sound had gaps: the input was not read in time "
                              "(%1 times so far)")
                   .arg(overruns),
               QStringLiteral("warning"));
    }
    const std::string fault = devices_.CaptureFault();
    if (fault.empty())
        return;
    devices_.StopCapture();
    station_.CaptureStopped = 1;
    captureLost_ = true;
    if (levelBar_ != nullptr)
        levelBar_->setValue(0);
    Notice(QStringLiteral("receiving stopped: %1").arg(QString::fromStdString(fault)),
           QStringLiteral("error"));
}

void MainWindow::WatchTransmitter() {
    if (station_.TxActive == 0)
        return;
    // PTT may have been dropped already, off this thread, by the devices' own supervision.
    std::string fault = devices_.PttDropped();
    if (fault.empty())
        fault = devices_.TransmitterFault();
    const qint64 ms = txClock_.elapsed();
    if (fault.empty() && station_.TxTimeoutSeconds > 0 &&
        ms >= qint64{station_.TxTimeoutSeconds} * 1000) {
        fault = "TX time-out after " + std::to_string(station_.TxTimeoutSeconds) + " s";
    }
    if (fault.empty() && ms >= nextPttCheckMs_) {
        nextPttCheckMs_ = ms + PttCheckMs;
        fault = devices_.CheckPtt();
    }
    if (fault.empty())
        return;
    StopTransmitterDevices();
    Notice(QStringLiteral("TX stopped: %1").arg(QString::fromStdString(fault)),
           QStringLiteral("error"));
    ReportUnderruns();
}

void MainWindow::ReportUnderruns() {
    const std::uint64_t underruns = devices_.TransmitterUnderruns();
    if (underruns == 0)
        return;
    Notice(QStringLiteral("the sound output ran dry %1 times during the transmission: the "
                          "picture had gaps on air")
               .arg(underruns),
           QStringLiteral("warning"));
}

}  // namespace nimbrel
