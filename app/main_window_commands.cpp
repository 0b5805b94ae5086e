// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu commands: HandleCommand dispatches each menu id, and the commands that
// need no device of their own (receiving, the test picture, the dialogs, the receiver choice).
#include "app/main_window.h"

#include <QInputDialog>
#include <QMenu>
#include <QSettings>

#include "app/capture_window_steps.h"
#include "app/identification_dialog.h"
#include "app/picture_window.h"
#include "app/station_dialog.h"
#include "app/transmitted_preview.h"
#include "app/tuning_display.h"
#include "resources/dialog_templates.h"
#include "resources/dialogs.h"
#include "resources/nimbrel_menu.h"

namespace nimbrel {

// The station keeps the time-out in seconds, while the dialog asks in whole minutes. The division
// drops a remainder: 90 s is offered as 1, and OK then stores 60 s.
void MainWindow::ChooseTxTimeout() {
    bool ok = false;
    // Entries run from 0 to 1440 minutes, so at most 86400 s is stored. Cancel leaves ok false and
    // the old time-out in force.
    const int minutes = QInputDialog::getInt(
        this, QStringLiteral("TX Time-out"),
        QStringLiteral("Stop transmitting after this many minutes (0: never):"),
        station_.TxTimeoutSeconds / 60, 0, 1440, 1, &ok);
    if (ok)
        station_.TxTimeoutSeconds = minutes * 60;
}

// Commands come here from the menu and also from a dialog opened by ShowDialog, so this can run
// while that dialog is still open. The result is 0 whether or not the command matched.
int MainWindow::HandleCommand(std::uint32_t command) {
    switch (command) {
        case CmdExit:
            // The devices go first, so that PTT is dropped and the sound stopped before the window
            // is taken down.
            ReleaseDevices();
            Destroy();
            break;
        case CmdSavePicture:
            SavePictureCommand();
            break;
        case CmdAutoSave:
            AutoSaveCommand();
            break;
        case CmdPreview:
        case CmdOverlay:
        case CmdVideoFormat:
        case CmdVideoSource:
        case CmdVideoDisplay:
            // These five belong to the camera. A station without a capture window ignores them.
            if (captureWindow_ != nullptr)
                captureWindow_->HandleCaptureCommand(*menu_, command);
            break;
        case CmdTx:
            SwitchTransmitter();
            break;
        case CmdPortCom1:
        case CmdPortCom2:
        case CmdPortNone:
            ChoosePort(command);
            break;
        case CmdRx:
            SwitchReceiving();
            break;
        case CmdTestPicture:
            ToggleTestPicture();
            break;
        case CmdRxSettings:
            ShowDialog(IDD_RXSETTINGS);
            break;
        case CmdRxTxControl:
            ShowDialog(IDD_RXTXCONTROL);
            break;
        case CmdAbout:
            ShowDialog(IDD_ABOUT);
            break;
        case CmdRobustReceiver:
            SwitchRobustReceiver();
            break;
        case CmdFrameAveraging:
            SwitchFrameAveraging();
            break;
        case CmdTxTimeout:
            ChooseTxTimeout();
            break;
        case CmdPictureSize1:
        case CmdPictureSize2:
        case CmdPictureSize3:
            // The scale comes from the distance to the first id, so the three ids must stay
            // consecutive and in order: CmdPictureSize3 lies 2 above CmdPictureSize1 and gives
            // scale 3.
            SetPictureScale(static_cast<int>(command - CmdPictureSize1) + 1);
            break;
        case CmdTuningDisplay:
            // The setters for the view take the wanted state, not a toggle, so the opposite of the
            // present one is passed.
            SetTuningDisplay(!view_.tuningDisplay);
            break;
        case CmdPictureHistory:
            SetPictureHistory(!view_.pictureHistory);
            break;
        case CmdAutoSaveEveryFrame:
            SwitchAutoSaveEveryFrame();
            break;
        case CmdTransmittedPreview:
            SetPreviewAsSent(!view_.previewAsSent);
            break;
        case CmdOpenRecording:
            OpenRecordingCommand();
            break;
        case CmdRecordAudio:
            RecordAudioCommand();
            break;
        case CmdTransmitPictureFile:
            TransmitPictureFileCommand();
            break;
        case CmdTransmitCamera:
            TransmitCamera();
            break;
        case CmdStationIdentification:
            IdentificationCommand();
            break;
        case CmdStationSettings:
            ShowStationSettings();
            break;
        default:
            // The driver's own menu items take up a range of ids, both ends included. The id is
            // handed on unchanged for the capture window to interpret.
            if (command >= CmdDriverFirst && command <= CmdDriverLast && captureWindow_ != nullptr)
                captureWindow_->HandleCaptureCommand(*menu_, command);
            break;
    }
    return 0;
}

// RxEnabled is what the operator chose and CaptureStopped is whether the input is really idle.
// They differ when a start failed, or while a played recording has paused live capture, so both
// have to be kept up to date here.
void MainWindow::SwitchReceiving() {
    if (station_.RxEnabled != 0) {
        menu_->CheckMenuItem(CmdRx, false);
        station_.RxEnabled = 0;
        // Capture may be idle already although RX is on; then there is nothing to stop.
        if (station_.CaptureStopped == 0)
            devices_.StopCapture();
        station_.CaptureStopped = 1;
        return;
    }
    menu_->CheckMenuItem(CmdRx, true);
    station_.RxEnabled = 1;
    // Choosing RX again is a fresh start, so an earlier loss of capture no longer counts.
    captureLost_ = false;
    // StartCapture returns zero on success, which is just what CaptureStopped needs: nonzero means
    // that no capture runs.
    station_.CaptureStopped = devices_.StartCapture();
    // After a failure RX stays checked and RxEnabled stays 1. The next choice of RX therefore
    // switches it off, and the one after that tries the device again.
    if (station_.CaptureStopped != 0) {
        MessageBox(QStringLiteral("could not start recording"), QStringLiteral("error"),
                   devices_.CaptureError());
    }
}

// The menu mark and the flag are both derived from the one value read, so they agree. Load and
// store are separate steps, not one atomic toggle, which relies on the flag being switched from a
// single thread. Relaxed order is enough for the flag itself, but it publishes no other data along
// with it.
void MainWindow::ToggleTestPicture() {
    const int was = station_.TestPicture.load(std::memory_order_relaxed);
    menu_->CheckMenuItem(CmdTestPicture, was == 0);
    station_.TestPicture.store(was == 0 ? 1 : 0, std::memory_order_relaxed);
}

// Looks the template up by its id and runs it as a modal dialog; an id that is not in
// DialogTemplates opens nothing.
void MainWindow::ShowDialog(int templateId) {
    for (const DialogTemplate* layout : DialogTemplates) {
        if (layout->id != templateId)
            continue;
        // The dialog works on the live station, and its commands go through HandleCommand, so they
        // take the same path as the menu's. The callback holds this window, which must outlive the
        // dialog.
        StationDialog dialog(
            *layout,
            DialogHost{station_, [this](std::uint32_t command) { HandleCommand(command); }}, this,
            client_);
        dialog.exec();
        // The RX Settings steps are remembered once the dialog closes.
        if (templateId == IDD_RXSETTINGS)
            SaveSettings();
        return;
    }
}

void MainWindow::AppendReceiverItems() {
    // Loaded before the items are made, since the marks set below are read from receivers_.
    receivers_.Load();
    if (QMenu* options = menu_->Popup(OptionsPopupIndex))
        options->addSeparator();
    menu_->AppendMenuItem(OptionsPopupIndex, CmdRobustReceiver, QStringLiteral("Robust Receiver"));
    menu_->AppendMenuItem(OptionsPopupIndex, CmdFrameAveraging, QStringLiteral("Frame Averaging"));
    menu_->CheckMenuItem(CmdRobustReceiver, receivers_.Robust());
    menu_->CheckMenuItem(CmdFrameAveraging, receivers_.Averaging());
}

// Changes the choice, writes it out, then brings the mark and the picture into line. The settings
// object is opened here under the fixed names, so this does not depend on settings_ being set.
void MainWindow::SwitchRobustReceiver() {
    QSettings settings(QString::fromLatin1(SettingsOrganisation),
                       QString::fromLatin1(SettingsApplication));
    receivers_.SetRobust(!receivers_.Robust(), settings);
    SettingsWritten(settings);
    // The mark is read back from receivers_ after the change, so it shows the state in force.
    menu_->CheckMenuItem(CmdRobustReceiver, receivers_.Robust());
    // Shown() now belongs to the other receiver, so the window is given its picture at once
    // instead of at the next frame. There is no picture window until CreatePictureWindow has run.
    if (picture_ != nullptr)
        picture_->SetPicture(receivers_.Shown());
}

void MainWindow::SwitchFrameAveraging() {
    QSettings settings(QString::fromLatin1(SettingsOrganisation),
                       QString::fromLatin1(SettingsApplication));
    // The choice of receiver stays as it is, so no picture is handed to the window here, unlike in
    // SwitchRobustReceiver.
    receivers_.SetAveraging(!receivers_.Averaging(), settings);
    SettingsWritten(settings);
    menu_->CheckMenuItem(CmdFrameAveraging, receivers_.Averaging());
}

// The marks are refreshed as the menu opens: by the capture window if there is one, otherwise by
// the fallback that clears them.
void MainWindow::MenuOpening() {
    if (captureWindow_ != nullptr) {
        captureWindow_->MenuOpening(*menu_);
    } else {
        NoCaptureWindowMenuOpening();
    }
}

void MainWindow::IdentificationCommand() {
    // The preview draws on what goes out now: the picture file as loaded, else the store (the
    // camera's last picture, with the identification it had) or the test ramp.
    const TxPicture ground =
        station_.PictureFromFile != 0 && station_.TestPicture.load() == 0
            ? station_.filePicture
            : SentPicture(station_.txFrameStore, station_.TestPicture.load() != 0);
    // The dialog is given a pointer to ground, so ground must be declared before it and live until
    // exec() has returned.
    IdentificationDialog dialog(station_.identification, this, &ground);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Set before StoreFilePicture below, which draws the identification into the picture. The
    // other way round, the old one would stay on the air. Cancel has returned already, with
    // nothing changed or written.
    station_.identification = dialog.Value();
    QSettings settings(QString::fromLatin1(SettingsOrganisation),
                       QString::fromLatin1(SettingsApplication));
    SaveIdentification(settings, station_.identification);
    SettingsWritten(settings);
    // Camera frames take the new identification as they come; the file's picture is stored once.
    if (station_.PictureFromFile != 0)
        StoreFilePicture();
}

// Preview is not among the items greyed here; choosing it does nothing without a capture window,
// and NoCaptureWindowMenuOpening keeps its mark off.
void MainWindow::NoCaptureWindowRefresh() {
    // No capture window: the driver's capabilities count as all zero.
    for (std::uint32_t id : {CmdOverlay, CmdVideoFormat, CmdVideoSource, CmdVideoDisplay})
        menu_->EnableMenuItem(id, false);
}

void MainWindow::NoCaptureWindowMenuOpening() {
    // No capture window: no preview and no overlay run.
    menu_->CheckMenuItem(CmdPreview, false);
    // Cleared at each opening, so a mark set in the meantime does not last.
    menu_->CheckMenuItem(CmdOverlay, false);
}

}  // namespace nimbrel
