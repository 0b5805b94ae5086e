// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's transmitter: TX on and off with PTT, the TX_Port choice, and what is sent
// (the camera or a picture file).
#include "app/main_window.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>

#include "image_io/image_io.h"
#include "resources/nimbrel_menu.h"

namespace nimbrel {

void MainWindow::SwitchTransmitter() {
    if (station_.TxActive != 0) {
        TransmitterOff();
        return;
    }
    if (devices_.StartTransmitter(station_.Source()) != 0) {
        station_.TxActive = 1;
    } else {
        MessageBox(QStringLiteral("dsinit failed"), QStringLiteral("error"),
                   devices_.TransmitterError());
        return;
    }
    int opened = 1;
    const std::string port = PttPortOf(station_);
    if (!port.empty())
        opened = devices_.OpenPttPort(port);
    for (std::uint32_t id : {CmdPortCom1, CmdPortCom2, CmdPortNone})
        menu_->EnableMenuItem(id, false);
    // PTT rises after the sound has started.
    devices_.SetKeyTimeout(station_.TxTimeoutSeconds);
    devices_.SetPtt(1);
    txClock_.start();
    nextPttCheckMs_ = 0;
    menu_->CheckMenuItem(CmdTx, true);
    if (opened == 0) {
        // The transmitter runs on unkeyed; say so rather than let the user wonder why the radio
        // stays silent.
        MessageBox(
            QStringLiteral("could not open the PTT port %1 (%2); transmitting without PTT")
                .arg(QString::fromStdString(port), QString::fromStdString(devices_.PttError())),
            QStringLiteral("error"));
    }
}

void MainWindow::TransmitterOff() {
    if (station_.TxActive == 0)
        return;
    StopTransmitterDevices();
    ReportUnderruns();
}

void MainWindow::StopTransmitterDevices() {
    // PTT drops while the sound still plays.
    devices_.SetPtt(0);
    devices_.StopTransmitter();
    devices_.OpenPttPort("close");
    station_.TxActive = 0;
    for (std::uint32_t id : {CmdPortCom1, CmdPortCom2, CmdPortNone})
        menu_->EnableMenuItem(id, true);
    menu_->CheckMenuItem(CmdTx, false);
}

void MainWindow::ChoosePort(std::uint32_t command) {
    // The port items are grayed while transmitting; a port command that comes all the same must
    // not clear TxActive under a running transmitter.
    if (station_.TxActive != 0)
        return;
    devices_.SetPtt(0);
    devices_.OpenPttPort("close");
    station_.TxActive = 0;
    station_.TxPort = command == CmdPortCom1   ? TxPortCom1
                      : command == CmdPortCom2 ? TxPortCom2
                                               : TxPortNone;
    for (std::uint32_t id : {CmdPortCom1, CmdPortCom2, CmdPortNone})
        menu_->CheckMenuItem(id, id == command);
    station_.PttPortName.clear();
    SaveSettings();
}

void MainWindow::AppendTransmittedPictureItems() {
    QMenu* options = menu_->Popup(OptionsPopupIndex);
    if (options == nullptr)
        return;
    options->addSeparator();
    for (const AppendedItem& item : TransmittedPictureItems)
        menu_->AppendMenuItem(OptionsPopupIndex, item.id, QString::fromUtf8(item.text));
    menu_->CheckMenuItem(CmdTransmitCamera, station_.PictureFromFile == 0);
}

void MainWindow::TransmitPictureFileCommand() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Transmit Picture File"), pictureFolder_,
        QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tif *.tiff *.ppm "
                       "*.pgm);;All files (*)"));
    if (!path.isEmpty())
        TransmitPictureFile(path);
}

bool MainWindow::TransmitPictureFile(const QString& path) {
    // The picture as nimbrel-cli loads it: cropped, scaled and laid out as a camera frame.
    std::vector<std::uint8_t> frame;
    std::string problem;
    const QFileInfo file(path);
    if (!file.exists())
        problem = "no such file";
    else if (file.isDir())
        problem = "is a folder, not an image";
    // Only a regular file: opening a pipe or a device would hold the window (and with it
    // everything else it does) until something writes to it.
    else if (!file.isFile())
        problem = "is not a regular file (a pipe, a device or a socket)";
    const bool loaded = problem.empty() && cli::LoadCameraFrame(path.toStdString(), frame, problem);
    if (!loaded) {
        MessageBox(QStringLiteral("could not load the picture %1: %2")
                       .arg(QDir::toNativeSeparators(path), QString::fromStdString(problem)),
                   QStringLiteral("error"));
        return false;
    }
    // Bottom row first, as a capture driver delivers it.
    const QImage picture =
        QImage(frame.data(), CameraWidth, CameraHeight, CameraWidth * 3, QImage::Format_BGR888)
            .mirrored();
    pictureFolder_ = file.absolutePath();
    ReduceCameraFrame(frame.data(), station_.filePicture);
    station_.PictureFromFile = 1;
    StoreFilePicture();
    // The picture shows where the camera preview would be, as the camera would show it.
    if (filePreview_ == nullptr) {
        filePreview_ = new QLabel(client_);
        filePreview_->setObjectName(QStringLiteral("filePreview"));
        filePreview_->setGeometry(PreviewPlace);
    }
    filePreview_->setPixmap(QPixmap::fromImage(picture));
    filePreview_->setToolTip(QDir::toNativeSeparators(path));
    filePreview_->raise();
    filePreview_->show();
    menu_->CheckMenuItem(CmdTransmitPictureFile, true);
    menu_->CheckMenuItem(CmdTransmitCamera, false);
    return true;
}

void MainWindow::TransmitCamera() {
    // The store keeps the file's picture until the camera's next frame replaces it.
    station_.PictureFromFile = 0;
    if (filePreview_ != nullptr)
        filePreview_->hide();
    menu_->CheckMenuItem(CmdTransmitPictureFile, false);
    menu_->CheckMenuItem(CmdTransmitCamera, true);
}

void MainWindow::StoreFilePicture() {
    TxPicture picture = station_.filePicture;
    DrawIdentification(station_.identification, picture);
    StoreTxPicture(station_.txFrameStore, picture.data(), picture.size());
}

}  // namespace nimbrel
