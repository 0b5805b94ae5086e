// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's received pictures and its status bar: each whole picture of the receiver
// shown goes to the history and auto-save, once a scene unless every frame is wanted; the on-air
// mark and the signal-quality line follow the transmitter
// and the receiver.
#include "app/main_window.h"

#include <QLabel>

#include "app/on_air_indicator.h"
#include "app/picture_history.h"
#include "app/picture_window.h"
#include "app/signal_quality.h"
#include "app/transmitted_preview.h"
#include "app/tuning_display.h"

namespace nimbrel {

namespace {
// Whole frames of a lock in which the exact receiver is still lining up (about 9 s).
constexpr std::uint64_t ExactSettleFrames = 12;
}  // namespace

void MainWindow::FrameEnded(BoundaryCause cause) {
    // Every boundary, whichever receiver is shown, so that the exact receiver's lock is known
    // the moment it is switched back to.
    const RxPictureArray* whole =
        WholeFrameEnded(wholeFrames_, cause, station_.receiver.picture, station_.receiver.sync);
    if (whole == nullptr)
        return;
    ExactLockWholeFrame(exactLock_);
    // Auto-save keeps what the window shows.
    if (!receivers_.Robust())
        WholePicture(*whole);
}

void MainWindow::RobustFrame(const RxPictureBytesArray& picture) {
    if (picture_ != nullptr)
        picture_->update();
    // The history and auto-save take the robust receiver's pictures only while it is locked
    // (it delivers none otherwise; this keeps it so whatever it delivers).
    if (receivers_.RobustReceiver().status().locked)
        WholePicture(picture);
}

void MainWindow::WholePicture(const RxPictureBytesArray& picture) {
    // A still scene goes into the history and auto-save once, unless every frame is wanted.
    // The exact receiver takes some frames to line up with a new signal, each shifted from the
    // last: those are the same scene settling, not new scenes.
    const SceneVerdict verdict = JudgeScene(scene_, picture.data(), exactLock_.samples);
    const bool settling = !receivers_.Robust() && ExactLockFrames(exactLock_) < ExactSettleFrames;
    const bool newScene = verdict == SceneVerdict::NewTransmission ||
                          (verdict == SceneVerdict::Changed && !settling);
    if (history_ != nullptr)
        history_->Add(picture, QDateTime::currentDateTimeUtc(), QualityText(), newScene);
    if (!newScene && !view_.autoSaveEveryFrame)
        return;
    QString error;
    if (!autoSaver_.SaveFrame(picture, &error))
        AutoSaveFailed(error);
}

QString MainWindow::QualityText() const {
    return receivers_.Robust()
               ? RobustQualityText(receivers_.RobustReceiver().status())
               : ExactQualityText(ExactLocked(exactLock_), ExactLockFrames(exactLock_));
}

void MainWindow::ShowStationStatus() {
    if (onAir_ != nullptr)
        onAir_->Follow(station_.TxActive != 0, station_.TxTimeoutSeconds);
    if (asSent_ != nullptr && asSent_->isVisible()) {
        // Kept above the camera's and a picture file's preview, which come up over it.
        asSent_->raise();
        asSent_->update();
    }
    if (quality_ == nullptr || recording_ == nullptr)
        return;
    const QString recording = RecordingText();
    recording_->setVisible(!recording.isEmpty());
    if (recording_->text() != recording)
        recording_->setText(recording);
    const QString text = QualityText();
    if (tuning_ != nullptr)
        tuning_->SetExactLock(receivers_.Robust() ? QString() : text);
    if (quality_->text() != text)
        quality_->setText(text);
}

}  // namespace nimbrel
