// The main window; see main_window.h.
#include "app/main_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <algorithm>
#include <optional>

#include "app/capture_window_steps.h"
#include "resources/dialogs.h"
#include "app/identification_dialog.h"
#include "app/station_dialog.h"
#include "app/station_icon.h"
#include "app/station_settings_dialog.h"
#include "image_io/image_io.h"
#include "resources/dialog_templates.h"
#include "resources/nimbrel_menu.h"
#include "core/rx/demodulator.h"
#include "app/picture_window.h"
#include "app/tuning_display.h"

namespace nimbrel {

std::uint32_t LevelBarColour(int level) {
    return level > 40 && level < 80 ? LevelGood : LevelBad;
}

int LevelBarValue(int level) {
    return std::clamp(level, 0, 100);
}

QColor ColourFromColorRef(std::uint32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

MainWindow::MainWindow(Station& station, StationDevices& devices, QWidget* parent)
    : QMainWindow(parent),
      station_(station),
      devices_(devices),
      receivers_(station.receiver.picture.RxPicture) {
    setObjectName(QStringLiteral("NimbrelApp"));
    // Sizable, with a minimize box but no maximize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("AFSK NBTV 60 lines"));
    setWindowIcon(StationIcon());

    menu_ = std::make_unique<StationMenu>(
        menuBar(), [this](std::uint32_t command) { HandleCommand(command); });
    for (int i = 0; QMenu* popup = menu_->Popup(i); ++i) {
        connect(popup, &QMenu::aboutToShow, this, [this] { MenuOpening(); });
    }
    if (QMenu* file = menu_->Popup(0))
        file->setToolTipsVisible(true);
    UpdateAutoSaveTip();
    // The time-out setting, at the end of "TX_Port"; an item of ours, unconnected, that the menu
    // dispatches by the id in its data.
    if (QMenu* options = menu_->Popup(OptionsPopupIndex)) {
        for (QAction* item : options->actions()) {
            QMenu* sub = item->menu();
            if (sub == nullptr || !sub->actions().contains(menu_->Find(CmdPortNone)))
                continue;
            sub->addSeparator();
            sub->addAction(QStringLiteral("TX Time-out..."))
                ->setData(QVariant::fromValue<quint32>(CmdTxTimeout));
        }
    }

    // The client area: light grey, children at fixed places. Windows' 368 x 186 outer size is
    // this 360 x 140 client area inside a 4-pixel frame, a caption and one menu line.
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    QPalette palette = client_->palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    client_->setPalette(palette);
    client_->setAutoFillBackground(true);
    setCentralWidget(client_);
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    move(MainWindowPosition);

    tick_.setInterval(TickMilliseconds);
    tick_.setTimerType(Qt::CoarseTimer);
    connect(&tick_, &QTimer::timeout, this, [this] { PeriodicTick(); });

    PictureAssembly& assembly = station_.receiver.picture;
    assembly.repaint = [this] {
        if (picture_ != nullptr)
            picture_->repaint();
    };
    assembly.frameEnded = [this](BoundaryCause cause) { FrameEnded(cause); };
    receivers_.robustFrame = [this](const RxPictureBytesArray& picture) { RobustFrame(picture); };
    // The captured bytes, as the exact chain takes them: to the tuning display and the robust
    // receiver too.
    station_.receiver.bytesIn = [this](const std::uint8_t* bytes, std::size_t count) {
        if (tuning_ != nullptr && tuning_->isVisible())
            tuning_->Feed(bytes, count);
        receivers_.Feed(bytes, count);
    };

    const QSettings settings(QString::fromLatin1(SettingsOrganisation),
                             QString::fromLatin1(SettingsApplication));
    station_.identification = LoadIdentification(settings);
    view_ = LoadViewSettings(settings);
    pictureFolder_ = QDir::homePath();
    for (std::uint32_t id : {CmdPictureSize1, CmdPictureSize2, CmdPictureSize3})
        menu_->CheckMenuItem(id, id == CmdPictureSize1 + view_.pictureScale - 1);
    menu_->CheckMenuItem(CmdTuningDisplay, view_.tuningDisplay);
}

MainWindow::~MainWindow() {
    ReleaseDevices();
    station_.receiver.picture.repaint = nullptr;
    station_.receiver.picture.frameEnded = nullptr;
    station_.receiver.bytesIn = nullptr;
}

void MainWindow::OnCreate() {
    if (captureWindow_ != nullptr)
        captureWindow_->CreationSteps(*this, *menu_);
    AppendTransmittedPictureItems();
    if (captureWindow_ != nullptr)
        captureWindow_->PlaceCaptureWindow();
    if (captureWindow_ != nullptr) {
        captureWindow_->RefreshCaptureState(*menu_);
    } else {
        NoCaptureWindowRefresh();
    }
    AppendReceiverItems();
    tick_.start();
    station_.CaptureStopped = devices_.StartCapture();
    if (station_.CaptureStopped != 0) {
        MessageBox(QStringLiteral("could not start recording"), QStringLiteral("error"),
                   devices_.CaptureError());
    }
    handleStored_ = true;
    if (captureWindow_ != nullptr)
        captureWindow_->MainWindowStored(*this);
}

void MainWindow::CreatePictureWindow() {
    picture_ = new PictureWindow(receivers_.Shown(), client_);
    picture_->move(PicturePlace.topLeft());
    picture_->SetScale(view_.pictureScale);
    picture_->show();
    picture_->repaint();
    if (view_.tuningDisplay)
        SetTuningDisplay(true);
    Relayout();
}

void MainWindow::CreateLevelBar() {
    levelBar_ = new QProgressBar(client_);
    levelBar_->setObjectName(QStringLiteral("levelBar"));
    levelBar_->setOrientation(Qt::Vertical);
    levelBar_->setRange(0, 100);
    levelBar_->setValue(0);
    levelBar_->setTextVisible(false);
    levelBar_->setGeometry(LevelBarPlace);
    levelBar_->show();
}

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
    const std::string fault = devices_.CaptureFault();
    if (fault.empty())
        return;
    devices_.StopCapture();
    station_.CaptureStopped = 1;
    captureLost_ = true;
    if (levelBar_ != nullptr)
        levelBar_->setValue(0);
    MessageBox(QStringLiteral("receiving stopped: %1").arg(QString::fromStdString(fault)),
               QStringLiteral("error"));
}

void MainWindow::WatchTransmitter() {
    if (station_.TxActive == 0)
        return;
    std::string fault = devices_.TransmitterFault();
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
    TransmitterOff();
    MessageBox(QStringLiteral("TX stopped: %1").arg(QString::fromStdString(fault)),
               QStringLiteral("error"));
    ReportUnderruns();
}

void MainWindow::ReportUnderruns() {
    const std::uint64_t underruns = devices_.TransmitterUnderruns();
    if (underruns == 0)
        return;
    MessageBox(QStringLiteral("the sound output ran dry %1 times during the transmission: the "
                              "picture had gaps on air")
                   .arg(underruns),
               QStringLiteral("warning"));
}

void MainWindow::ChooseTxTimeout() {
    bool ok = false;
    const int minutes = QInputDialog::getInt(
        this, QStringLiteral("TX Time-out"),
        QStringLiteral("Stop transmitting after this many minutes (0: never):"),
        station_.TxTimeoutSeconds / 60, 0, 1440, 1, &ok);
    if (ok)
        station_.TxTimeoutSeconds = minutes * 60;
}

int MainWindow::HandleCommand(std::uint32_t command) {
    switch (command) {
        case CmdExit:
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
            SetPictureScale(static_cast<int>(command - CmdPictureSize1) + 1);
            break;
        case CmdTuningDisplay:
            SetTuningDisplay(!view_.tuningDisplay);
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
            if (command >= CmdDriverFirst && command <= CmdDriverLast && captureWindow_ != nullptr)
                captureWindow_->HandleCaptureCommand(*menu_, command);
            break;
    }
    return 0;
}

void MainWindow::SwitchTransmitter() {
    if (station_.TxActive != 0) {
        TransmitterOff();
        ReportUnderruns();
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

void MainWindow::SwitchReceiving() {
    if (station_.RxEnabled != 0) {
        menu_->CheckMenuItem(CmdRx, false);
        station_.RxEnabled = 0;
        if (station_.CaptureStopped == 0)
            devices_.StopCapture();
        station_.CaptureStopped = 1;
        return;
    }
    menu_->CheckMenuItem(CmdRx, true);
    station_.RxEnabled = 1;
    captureLost_ = false;
    station_.CaptureStopped = devices_.StartCapture();
    if (station_.CaptureStopped != 0) {
        MessageBox(QStringLiteral("could not start recording"), QStringLiteral("error"),
                   devices_.CaptureError());
    }
}

void MainWindow::ToggleTestPicture() {
    const int was = station_.TestPicture.load(std::memory_order_relaxed);
    menu_->CheckMenuItem(CmdTestPicture, was == 0);
    station_.TestPicture.store(was == 0 ? 1 : 0, std::memory_order_relaxed);
}

void MainWindow::ShowDialog(int templateId) {
    for (const DialogTemplate* layout : DialogTemplates) {
        if (layout->id != templateId)
            continue;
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
    if (settings_ != nullptr)
        WriteStationSettings(*settings_, station_, autoSaver_.Folder());
}

void MainWindow::SavePictureCommand() {
    // A copy of the picture as it is now, so that reception going on behind the file dialog
    // does not change what is saved.
    const RxPictureBytesArray snapshot = receivers_.Shown();
    const QString folder = autoSaver_.Folder();
    const QString start = QDir(QDir().exists(folder) ? folder : DefaultPictureFolder())
                              .filePath(TimeStampedPictureName(QDateTime::currentDateTime()));
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Picture"), start,
                                                QStringLiteral("PNG pictures (*.png)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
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

void MainWindow::FrameEnded(BoundaryCause cause) {
    // Auto-save keeps what the window shows.
    if (receivers_.Robust())
        return;
    QString error;
    if (!autoSaver_.FrameEnded(cause, station_.receiver.picture, station_.receiver.sync, &error))
        AutoSaveFailed(error);
}

void MainWindow::AppendReceiverItems() {
    receivers_.Load();
    if (QMenu* options = menu_->Popup(OptionsPopupIndex))
        options->addSeparator();
    menu_->AppendMenuItem(OptionsPopupIndex, CmdRobustReceiver, QStringLiteral("Robust Receiver"));
    menu_->AppendMenuItem(OptionsPopupIndex, CmdFrameAveraging, QStringLiteral("Frame Averaging"));
    menu_->CheckMenuItem(CmdRobustReceiver, receivers_.Robust());
    menu_->CheckMenuItem(CmdFrameAveraging, receivers_.Averaging());
}

void MainWindow::SwitchRobustReceiver() {
    receivers_.SetRobust(!receivers_.Robust());
    menu_->CheckMenuItem(CmdRobustReceiver, receivers_.Robust());
    if (picture_ != nullptr)
        picture_->SetPicture(receivers_.Shown());
}

void MainWindow::SwitchFrameAveraging() {
    receivers_.SetAveraging(!receivers_.Averaging());
    menu_->CheckMenuItem(CmdFrameAveraging, receivers_.Averaging());
}

void MainWindow::RobustFrame(const RxPictureBytesArray& picture) {
    if (picture_ != nullptr)
        picture_->update();
    QString error;
    if (!autoSaver_.SaveFrame(picture, &error))
        AutoSaveFailed(error);
}

void MainWindow::AutoSaveFailed(const QString& error) {
    // This runs inside the receive chain: report after the tick, not in a nested loop here.
    menu_->CheckMenuItem(CmdAutoSave, false);
    QTimer::singleShot(0, this, [this, error] {
        MessageBox(QStringLiteral("auto-save stopped: could not write %1").arg(error),
                   QStringLiteral("error"));
    });
}

void MainWindow::MenuOpening() {
    if (captureWindow_ != nullptr) {
        captureWindow_->MenuOpening(*menu_);
    } else {
        NoCaptureWindowMenuOpening();
    }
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

void MainWindow::SetPictureScale(int scale) {
    view_.pictureScale = std::clamp(scale, 1, 3);
    for (std::uint32_t id : {CmdPictureSize1, CmdPictureSize2, CmdPictureSize3})
        menu_->CheckMenuItem(id, id == CmdPictureSize1 + view_.pictureScale - 1);
    if (picture_ != nullptr)
        picture_->SetScale(view_.pictureScale);
    Relayout();
    SaveView();
}

void MainWindow::SetTuningDisplay(bool on) {
    view_.tuningDisplay = on;
    menu_->CheckMenuItem(CmdTuningDisplay, on);
    if (on && tuning_ == nullptr)
        tuning_ = new TuningDisplay(client_);
    if (tuning_ != nullptr)
        tuning_->setVisible(on);
    Relayout();
    SaveView();
}

void MainWindow::SaveView() {
    QSettings settings(QString::fromLatin1(SettingsOrganisation),
                       QString::fromLatin1(SettingsApplication));
    SaveViewSettings(settings, view_);
}

void MainWindow::Relayout() {
    const int scale = picture_ != nullptr ? picture_->Scale() : 1;
    int width = std::max(ClientWidth, PicturePlace.x() + RxPictureWidth * scale + 10);
    int height = std::max(ClientHeight, PicturePlace.y() + RxPictureHeight * scale + 10);
    if (tuning_ != nullptr && tuning_->isVisible()) {
        tuning_->move(PreviewPlace.x(), height);
        height += TuningDisplay::Height + 10;
        width = std::max(width, PreviewPlace.x() + TuningDisplay::Width + 10);
    }
    resize(width, height + menuBar()->sizeHint().height());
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

void MainWindow::IdentificationCommand() {
    IdentificationDialog dialog(station_.identification, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    station_.identification = dialog.Value();
    QSettings settings(QString::fromLatin1(SettingsOrganisation),
                       QString::fromLatin1(SettingsApplication));
    SaveIdentification(settings, station_.identification);
    // Camera frames take the new identification as they come; the file's picture is stored once.
    if (station_.PictureFromFile != 0)
        StoreFilePicture();
}

void MainWindow::NoCaptureWindowRefresh() {
    // No capture window: the driver's capabilities count as all zero.
    for (std::uint32_t id : {CmdOverlay, CmdVideoFormat, CmdVideoSource, CmdVideoDisplay})
        menu_->EnableMenuItem(id, false);
}

void MainWindow::NoCaptureWindowMenuOpening() {
    // No capture window: no preview and no overlay run.
    menu_->CheckMenuItem(CmdPreview, false);
    menu_->CheckMenuItem(CmdOverlay, false);
}

void MainWindow::MessageBox(const QString& text, const QString& title, const std::string& detail) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
    if (!detail.empty())
        box.setInformativeText(QString::fromStdString(detail));
    box.exec();
}

void MainWindow::ReleaseDevices() {
    if (station_.TxActive != 0)
        TransmitterOff();
    if (station_.CaptureStopped == 0) {
        devices_.StopCapture();
        station_.CaptureStopped = 1;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (destroyed_)
        return;
    // A running transmitter stops first, PTT dropped before the sound ends.
    if (station_.TxActive != 0)
        TransmitterOff();
    if (station_.CaptureStopped == 0) {
        devices_.StopCapture();
        station_.CaptureStopped = 1;
    }
    tick_.stop();
    if (captureWindow_ != nullptr)
        captureWindow_->CloseSteps();
    Destroy();
}

void MainWindow::Destroy() {
    if (destroyed_)
        return;
    destroyed_ = true;
    tick_.stop();
    hide();
    if (onDestroyed)
        onDestroyed();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (captureWindow_ != nullptr)
        captureWindow_->PlaceCaptureWindow();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (captureWindow_ != nullptr)
        captureWindow_->PlaceCaptureWindow();
}

}  // namespace nimbrel
