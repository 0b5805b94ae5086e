// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's station settings (devices, PTT, remembered choices) and the received
// pictures it saves (Save Picture, auto-save).
#include "app/main_window.h"

#include <QDir>

#include "app/picture_history.h"
#include "app/station_settings_dialog.h"
#include "resources/nimbrel_menu.h"

namespace nimbrel {

void MainWindow::UseSettings(QSettings* settings) {
    if (settings == nullptr)
        return;
    QString folder = autoSaver_.Folder();
    ReadStationSettings(*settings, station_, folder);
    // TX stays off whatever was saved: the choices take effect at the next switch-on. Applied
    // before the settings are attached, so that reading them writes nothing back.
    StationChoices choices = CurrentChoices();
    choices.autoSaveFolder = folder;
    ApplyChoices(choices);
    settings_ = settings;
}

StationChoices MainWindow::CurrentChoices() const {
    return StationChoices{station_.SoundInput, station_.SoundOutput, PttPortOf(station_),
                          station_.PttKeyLines, autoSaver_.Folder()};
}

void MainWindow::ApplyChoices(const StationChoices& choices) {
    const bool inputChanged = choices.soundInput != station_.SoundInput;
    station_.SoundInput = choices.soundInput;
    // The output and PTT cannot change under a running transmitter; the dialog does not offer it.
    if (station_.TxActive == 0) {
        station_.SoundOutput = choices.soundOutput;
        station_.PttKeyLines = choices.pttLines;
        if (choices.pttPort != PttPortOf(station_)) {
            devices_.SetPtt(0);
            devices_.OpenPttPort("close");
            SetPttPort(station_, choices.pttPort);
        }
        menu_->CheckMenuItem(CmdPortCom1, station_.TxPort == TxPortCom1);
        menu_->CheckMenuItem(CmdPortCom2, station_.TxPort == TxPortCom2);
        menu_->CheckMenuItem(CmdPortNone, station_.TxPort == TxPortNone);
    }
    devices_.ChooseDevices(station_.SoundInput, station_.SoundOutput, station_.PttKeyLines);
    if (inputChanged && station_.CaptureStopped == 0) {
        // Receiving goes on from the new input at once.
        devices_.StopCapture();
        station_.CaptureStopped = devices_.StartCapture();
        if (station_.CaptureStopped != 0) {
            MessageBox(QStringLiteral("could not start recording"), QStringLiteral("error"),
                       devices_.CaptureError());
        }
    }

    if (choices.autoSaveFolder != autoSaver_.Folder()) {
        autoSaver_.SetFolder(choices.autoSaveFolder);
        if (history_ != nullptr)
            history_->SetFolder(choices.autoSaveFolder);
        QString error;
        if (autoSaver_.Enabled() && !autoSaver_.Enable(&error)) {
            autoSaver_.Disable();
            menu_->CheckMenuItem(CmdAutoSave, false);
            MessageBox(error, QStringLiteral("error"));
        }
        UpdateAutoSaveTip();
    }
    SaveSettings();
}

void MainWindow::ShowStationSettings() {
    StationSettingsDialog dialog(CurrentChoices(), devices_.ListDevices(), station_.TxActive != 0,
                                 this);
    if (dialog.exec() == QDialog::Accepted)
        ApplyChoices(dialog.Choices());
}

void MainWindow::SaveSettings() {
    if (settings_ == nullptr)
        return;
    WriteStationSettings(*settings_, station_, autoSaver_.Folder());
    SettingsWritten(*settings_);
}

void MainWindow::SettingsWritten(QSettings& settings) {
    settings.sync();
    if (settings.status() == QSettings::NoError || settingsErrorShown_)
        return;
    settingsErrorShown_ = true;
    Notice(QStringLiteral("the settings could not be written to %1 (%2); changes are kept "
                          "until the station ends")
               .arg(QDir::toNativeSeparators(settings.fileName()),
                    settings.status() == QSettings::AccessError
                        ? QStringLiteral("it cannot be written")
                        : QStringLiteral("its format is damaged")),
           QStringLiteral("warning"));
}

void MainWindow::SavePictureCommand() {
    // A copy of the picture as it is now, so that reception going on behind the file dialog
    // does not change what is saved.
    const RxPictureBytesArray snapshot = receivers_.Shown();
    const QString path = AskPicturePath(this, autoSaver_.Folder(), QDateTime::currentDateTime());
    if (path.isEmpty())
        return;
    QString error;
    if (!SavePicture(snapshot, path, &error)) {
        MessageBox(QStringLiteral("could not save the picture to %1: %2").arg(path, error),
                   QStringLiteral("error"));
    }
}

void MainWindow::AutoSaveCommand() {
    if (autoSaver_.Enabled()) {
        autoSaver_.Disable();
    } else {
        QString error;
        if (!autoSaver_.Enable(&error))
            MessageBox(error, QStringLiteral("error"));
    }
    menu_->CheckMenuItem(CmdAutoSave, autoSaver_.Enabled());
    UpdateAutoSaveTip();
}

void MainWindow::UpdateAutoSaveTip() {
    if (QAction* item = menu_->Find(CmdAutoSave)) {
        const QString tip = QStringLiteral("Saves each received picture into %1")
                                .arg(QDir::toNativeSeparators(autoSaver_.Folder()));
        item->setToolTip(tip);
        item->setStatusTip(tip);
    }
}

void MainWindow::AutoSaveFailed(const QString& error) {
    // This runs inside the receive chain: report after the tick, not in a nested loop here.
    menu_->CheckMenuItem(CmdAutoSave, false);
    QTimer::singleShot(0, this, [this, error] {
        Notice(QStringLiteral("auto-save stopped: could not write %1").arg(error),
               QStringLiteral("error"));
    });
}

}  // namespace nimbrel
