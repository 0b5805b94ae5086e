// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's recordings: Open Recording plays a sound file through the receiver (live
// receiving paused meanwhile), and Record Audio writes what the input hears to WAV or FLAC.
#include "app/main_window.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "resources/nimbrel_menu.h"

namespace nimbrel {

namespace {

// Formats a sample count as minutes and two-digit seconds, dropping any part of a second. 65
// seconds of samples give 1:05. Minutes are not carried into hours, so 3700 seconds give 61:40.
QString Minutes(qint64 samples) {
    const qint64 seconds = samples / SampleRate;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

void MainWindow::OpenRecordingCommand() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open Recording"), pictureFolder_,
        QStringLiteral("Sound files (*.wav *.flac *.ogg *.oga *.opus *.mp3 *.aiff *.aif *.au);;"
                       "All files (*)"));
    // The path is empty when the file dialog was cancelled.
    if (!path.isEmpty())
        PlayRecording(path);
}

bool MainWindow::PlayRecording(const QString& path) {
    // The recording before this one is ended first, which restarts the live capture it had paused.
    // Otherwise CaptureStopped would still be 1 below, resumeCapture_ would become false, and live
    // receiving would not come back afterwards.
    if (player_.Playing())
        RecordingEnded(QString());
    QString error;
    // Live capture is touched only after the file has opened, so a file that cannot be read does
    // not interrupt receiving.
    if (!player_.Start(path, &error)) {
        MessageBox(QStringLiteral("could not play the recording %1: %2")
                       .arg(QDir::toNativeSeparators(path), error),
                   QStringLiteral("error"));
        return false;
    }
    // The recording takes the live input's place in the receiver; mixing the two would spoil
    // both pictures.
    resumeCapture_ = station_.CaptureStopped == 0;
    // When capture was idle already, nothing is stopped here and RecordingEnded starts nothing.
    if (resumeCapture_) {
        devices_.StopCapture();
        station_.CaptureStopped = 1;
    }
    // The blocks go into the same receiver that live sound uses. Both callbacks are set only after
    // Start has succeeded, so Start itself must not deliver a block.
    player_.feed = [this](const std::uint8_t* bytes, std::size_t count) {
        ProcessBytes(station_.receiver, bytes, count);
    };
    player_.finished = [this](const QString& problem) { RecordingEnded(problem); };
    ShowStationStatus();
    return true;
}

// Reached from the player when it finishes and from PlayRecording when another file replaces this
// one. An empty problem means there is nothing to report.
void MainWindow::RecordingEnded(const QString& problem) {
    player_.Stop();
    // Capture resumes only if playing had paused it, RX was not switched off meanwhile, and it is
    // not running already, as it would be after RX was switched off and on again during playback.
    if (resumeCapture_ && station_.RxEnabled != 0 && station_.CaptureStopped != 0) {
        station_.CaptureStopped = devices_.StartCapture();
        if (station_.CaptureStopped != 0) {
            QTimer::singleShot(0, this, [this] {
                MessageBox(QStringLiteral("could not start recording"), QStringLiteral("error"),
                           devices_.CaptureError());
            });
        }
    }
    // Used up here, so that a later call cannot start capture a second time.
    resumeCapture_ = false;
    ShowStationStatus();
    if (!problem.isEmpty()) {
        // Reported after the block that found it, not inside the player's timer.
        const QString name = QFileInfo(player_.Path()).fileName();
        // The name and problem are copied, because the box comes from the event loop after this
        // call has returned. With this window as context, the call is dropped if the window is
        // gone by then.
        QTimer::singleShot(0, this, [this, name, problem] {
            MessageBox(QStringLiteral("the recording %1 ended early: %2").arg(name, problem),
                       QStringLiteral("warning"));
        });
    }
}

void MainWindow::RecordAudioCommand() {
    if (recorder_.IsOpen()) {
        StopRecordingAudio();
        return;
    }
    // Suggests the auto-save folder if it exists, else the home folder. The Z in the name marks
    // the time as UTC.
    const QString start =
        QDir(QDir().exists(autoSaver_.Folder()) ? autoSaver_.Folder() : QDir::homePath())
            .filePath(QStringLiteral("nimbrel-%1Z.flac")
                          .arg(QDateTime::currentDateTimeUtc().toString(
                              QStringLiteral("yyyyMMdd-HHmmss"))));
    QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Record Audio"), start,
                                     QStringLiteral("FLAC (*.flac);;WAV, 8-bit (*.wav)"));
    if (path.isEmpty())
        return;
    // Only .flac and .wav are kept, in either case of letters. Another name gets .flac added:
    // take1 becomes take1.flac, while take1.WAV stays.
    if (!path.endsWith(QStringLiteral(".flac"), Qt::CaseInsensitive) &&
        !path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive))
        path += QStringLiteral(".flac");
    StartRecordingAudio(path);
}

bool MainWindow::StartRecordingAudio(const QString& path) {
    // Finishes a recording still running, so that its file is closed before the writer opens the
    // next one.
    StopRecordingAudio();
    if (!recorder_.Open(path.toStdString())) {
        MessageBox(
            QStringLiteral("could not record to %1: %2")
                .arg(QDir::toNativeSeparators(path), QString::fromStdString(recorder_.error())),
            QStringLiteral("error"));
        menu_->CheckMenuItem(CmdRecordAudio, false);
        return false;
    }
    recordingPath_ = path;
    menu_->CheckMenuItem(CmdRecordAudio, true);
    ShowStationStatus();
    return true;
}

void MainWindow::StopRecordingAudio() {
    if (!recorder_.IsOpen())
        return;
    // Closing can fail too. The result is held until the mark and status are up to date, and
    // reported after that.
    const bool closed = recorder_.Close();
    menu_->CheckMenuItem(CmdRecordAudio, false);
    ShowStationStatus();
    if (!closed) {
        // Error and path are copied now: StartRecordingAudio calls this and then opens the next
        // file, so by the time the box appears the members may describe that one.
        QTimer::singleShot(0, this, [this, error = recorder_.error(), path = recordingPath_] {
            MessageBox(QStringLiteral("the recording %1 could not be finished: %2")
                           .arg(QDir::toNativeSeparators(path), QString::fromStdString(error)),
                       QStringLiteral("error"));
        });
    }
}

void MainWindow::RecordBytes(const std::uint8_t* bytes, std::size_t count) {
    // What the input hears: a recording being played is not heard, so it is not written again.
    if (!recorder_.IsOpen() || player_.Playing())
        return;
    // False means the block could not be written; the mark goes at once and the reason follows in
    // a box.
    if (recorder_.Write(bytes, count))
        return;
    // A full disk: the recording so far is kept; this runs inside the receive chain, so the box
    // comes after it.
    menu_->CheckMenuItem(CmdRecordAudio, false);
    QTimer::singleShot(0, this, [this, error = recorder_.error(), path = recordingPath_] {
        MessageBox(QStringLiteral("recording stopped: could not write %1: %2")
                       .arg(QDir::toNativeSeparators(path), QString::fromStdString(error)),
                   QStringLiteral("error"));
    });
}

// Playback comes before recording, since no sound is recorded while a file plays. An empty text
// makes ShowStationStatus hide the label.
QString MainWindow::RecordingText() const {
    if (player_.Playing())
        return QStringLiteral("playing %1 %2")
            .arg(QFileInfo(player_.Path()).fileName(), Minutes(player_.SamplesPlayed()));
    if (recorder_.IsOpen())
        return QStringLiteral("REC %1 %2")
            .arg(QFileInfo(recordingPath_).fileName(),
                 Minutes(static_cast<qint64>(recorder_.Samples())));
    return {};
}

}  // namespace nimbrel
