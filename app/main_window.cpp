// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its creation, its children (picture window, level bar, tuning display), its
// message boxes and its end. The menu commands, the periodic tick, the transmitter, the views and
// the station settings each have a file of their own (main_window_*.cpp); see main_window.h.
#include "app/main_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QResizeEvent>
#include <QShortcut>
#include <QStatusBar>
#include <algorithm>

#include "app/capture_window_steps.h"
#include "app/level_bar.h"
#include "app/on_air_indicator.h"
#include "app/picture_history.h"
#include "app/picture_window.h"
#include "app/station_icon.h"
#include "app/tuning_display.h"
#include "app/window_geometry.h"
#include "resources/nimbrel_menu.h"

namespace nimbrel {

// Both limits lie outside the good band: 40 and 80 give LevelBad, 41 and 79 LevelGood.
std::uint32_t LevelBarColour(int level) {
    return level > 40 && level < 80 ? LevelGood : LevelBad;
}

int LevelBarValue(int level) {
    return std::clamp(level, 0, 100);
}

// A COLORREF holds red in its lowest byte, the reverse of the usual RGB notation: 0x0000FF is pure
// red, 0xFF0000 pure blue.
QColor ColourFromColorRef(std::uint32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The window keeps references to the station and the devices and uses both in its destructor, so
// they must outlive it. The constructor only prepares: the tick and sound capture start in
// OnCreate, and the picture window and level bar have creation methods of their own.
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
    // Popup() returns null past the last popup, which ends the loop. Hooking each popup makes
    // MenuOpening run whichever one is opened.
    for (int i = 0; QMenu* popup = menu_->Popup(i); ++i) {
        connect(popup, &QMenu::aboutToShow, this, [this] { MenuOpening(); });
    }
    // QMenu does not show its items' tooltips unless told to.
    if (QMenu* file = menu_->Popup(0))
        file->setToolTipsVisible(true);
    UpdateAutoSaveTip();
    // The time-out setting, at the end of "TX_Port"; an item of ours, unconnected, that the menu
    // dispatches by the id in its data.
    if (QMenu* options = menu_->Popup(OptionsPopupIndex)) {
        // The submenu is recognised by holding the CmdPortNone item, so neither its title nor its
        // position matters here.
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
    CreateStatusBar();
    // resize() sets the size with menu and status bar included, so their height is added to leave
    // the wanted client area; resizeEvent takes it off again.
    resize(ClientWidth, ClientHeight + ChromeHeight());
    move(MainWindowPosition);

    tick_.setInterval(TickMilliseconds);
    tick_.setTimerType(Qt::CoarseTimer);
    connect(&tick_, &QTimer::timeout, this, [this] { PeriodicTick(); });

    // The callbacks set on the receiver capture this window, and the station lives longer than the
    // window, so the destructor has to clear them.
    PictureAssembly& assembly = station_.receiver.picture;
    // Null until CreatePictureWindow has run, though the receiver may ask for a repaint before
    // that.
    assembly.repaint = [this] {
        if (picture_ != nullptr)
            picture_->repaint();
    };
    assembly.frameEnded = [this](BoundaryCause cause) { FrameEnded(cause); };
    receivers_.robustFrame = [this](const RxPictureBytesArray& picture) { RobustFrame(picture); };
    // The captured bytes, as the exact chain takes them: to the tuning display and the robust
    // receiver too.
    station_.receiver.bytesIn = [this](const std::uint8_t* bytes, std::size_t count) {
        ExactLockSamples(exactLock_, count);
        RecordBytes(bytes, count);
        // A hidden tuning display is not fed, while the recording and the receivers get the bytes
        // either way.
        if (tuning_ != nullptr && tuning_->isVisible())
            tuning_->Feed(bytes, count);
        receivers_.Feed(bytes, count);
    };

    const QSettings settings(QString::fromLatin1(SettingsOrganisation),
                             QString::fromLatin1(SettingsApplication));
    station_.identification = LoadIdentification(settings);
    view_ = LoadViewSettings(settings);
    pictureFolder_ = QDir::homePath();
    // Marks one size and clears the other two: scale 2 gives CmdPictureSize1 + 1. This relies on
    // the ids of the three sizes being consecutive.
    for (std::uint32_t id : {CmdPictureSize1, CmdPictureSize2, CmdPictureSize3})
        menu_->CheckMenuItem(id, id == CmdPictureSize1 + view_.pictureScale - 1);
    menu_->CheckMenuItem(CmdTuningDisplay, view_.tuningDisplay);
    menu_->CheckMenuItem(CmdPictureHistory, view_.pictureHistory);
    menu_->CheckMenuItem(CmdTransmittedPreview, view_.previewAsSent);
    menu_->CheckMenuItem(CmdAutoSaveEveryFrame, view_.autoSaveEveryFrame);
}

MainWindow::~MainWindow() {
    // Devices first, so that they are stopped before the callbacks go. This also covers a window
    // destroyed without having been closed.
    ReleaseDevices();
    station_.receiver.picture.repaint = nullptr;
    station_.receiver.picture.frameEnded = nullptr;
    station_.receiver.bytesIn = nullptr;
}

// The order matters: the camera's driver items enter the menu before the station's own added
// items, the shortcuts need those items in place, and handleStored_ comes last because camera
// frames are ignored until it is set.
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
    // Keeps the result of the start: 0 means that capture runs, and closeEvent and ReleaseDevices
    // stop it only then. A failure is reported, and the station goes on without sound input.
    station_.CaptureStopped = devices_.StartCapture();
    if (station_.CaptureStopped != 0) {
        // This box runs an event loop of its own, so the tick started above goes on while it is
        // open, and handleStored_ is still false.
        MessageBox(QStringLiteral("could not start recording"), QStringLiteral("error"),
                   devices_.CaptureError());
    }
    AddShortcuts();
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
    history_ = new PictureHistory(client_);
    history_->SetFolder(autoSaver_.Folder());
    history_->setVisible(view_.pictureHistory);
    if (view_.previewAsSent)
        SetPreviewAsSent(true);
    // Done once the picture, the tuning display and the history exist, and before the geometry is
    // restored.
    Relayout();
    // Where it was last time, inside the screen; the first time where it starts, which a grown
    // layout may have pushed past the screen's edge.
    const QSettings settings(QString::fromLatin1(SettingsOrganisation),
                             QString::fromLatin1(SettingsApplication));
    // The fallback pairs the frame's corner with the size without the frame, the same pair that
    // move() and resize() work with.
    RestoreWindowGeometry(*this, LoadWindowGeometry(settings).value_or(
                                     QRect(frameGeometry().topLeft(), size())));
}

void MainWindow::CreateLevelBar() {
    levelBar_ = new InputLevelBar(client_);
    levelBar_->setObjectName(QStringLiteral("levelBar"));
    levelBar_->setOrientation(Qt::Vertical);
    levelBar_->setRange(0, 100);
    levelBar_->setValue(0);
    levelBar_->setTextVisible(false);
    levelBar_->setGeometry(LevelBarPlace);
    levelBar_->show();
}

void MainWindow::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    quality_ = new QLabel(bar);
    quality_->setObjectName(QStringLiteral("signalQuality"));
    quality_->setToolTip(QStringLiteral("What the receiver shown makes of the signal"));
    onAir_ = new OnAirIndicator(bar);
    recording_ = new QLabel(bar);
    recording_->setObjectName(QStringLiteral("recording"));
    recording_->hide();
    bar->addPermanentWidget(recording_);
    bar->addPermanentWidget(quality_);
    bar->addPermanentWidget(onAir_);
    // Has its own timer, apart from tick_, at four times a second. The direct call below fills the
    // labels at once; it runs inside the constructor, so ShowStationStatus must manage without the
    // picture window.
    statusTimer_.setInterval(250);
    connect(&statusTimer_, &QTimer::timeout, this, [this] { ShowStationStatus(); });
    statusTimer_.start();
    ShowStationStatus();
}

void MainWindow::AddShortcuts() {
    // Esc from anywhere in the window stops transmitting: the key an operator reaches for first.
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, [this] { StopTransmitting(); });
    // Shortcuts on the added items only; the specified menu has none.
    for (const AddedShortcut& added : AddedShortcuts) {
        // Find() reaches the added items because OnCreate appends them before it calls this; an id
        // that is not in the menu is passed over.
        if (QAction* item = menu_->Find(added.id))
            item->setShortcut(QKeySequence(QString::fromLatin1(added.keys)));
    }
}

void MainWindow::StopTransmitting() {
    // Goes through the menu's own command, so Esc ends a transmission by the same steps. When
    // nothing is being sent, no command goes out and the status is merely refreshed.
    if (station_.TxActive != 0)
        HandleCommand(CmdTx);
    ShowStationStatus();
}

// Blocks the caller until the box is closed, unlike Notice, which returns at once.
void MainWindow::MessageBox(const QString& text, const QString& title, const std::string& detail) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
    if (!detail.empty())
        box.setInformativeText(QString::fromStdString(detail));
    box.exec();
}

void MainWindow::Notice(const QString& text, const QString& title) {
    // Recorded even if an equal box is already open and no new one appears.
    notices_.append(title + QStringLiteral(": ") + text);
    for (QMessageBox* open : findChildren<QMessageBox*>(QStringLiteral("notice"),
                                                       Qt::FindDirectChildrenOnly)) {
        // A repeated event does not pile up boxes: an open one with the same title and text is
        // enough. The visibility test matters because a closed box is deleted a little later and
        // can still be found until then.
        if (open->isVisible() && open->text() == text && open->windowTitle() == title)
            return;
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("notice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// Both this and closeEvent test CaptureStopped and then set it to 1, so the destructor does not
// stop capture a second time after a normal close.
void MainWindow::ReleaseDevices() {
    player_.Stop();
    StopRecordingAudio();
    if (station_.TxActive != 0)
        StopTransmitterDevices();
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
        StopTransmitterDevices();
    // Capture and the tick end before the camera's CloseSteps, the order that those steps are
    // promised.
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
    // Set before anything else, so a close or a second Destroy() set off from here, for example by
    // onDestroyed, returns early.
    destroyed_ = true;
    tick_.stop();
    // Saved before hide(), while the window is still on screen; a window that was never shown
    // leaves the remembered place alone.
    if (isVisible()) {
        QSettings settings(QString::fromLatin1(SettingsOrganisation),
                           QString::fromLatin1(SettingsApplication));
        SaveWindowGeometry(settings, *this);
    }
    hide();
    // Comes last, when the geometry has been saved and the window is hidden.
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
    // Before CreatePictureWindow there are no children to lay out.
    if (picture_ != nullptr)
        LayoutChildren(event->size() - QSize(0, ChromeHeight()));
    if (captureWindow_ != nullptr)
        captureWindow_->PlaceCaptureWindow();
}

}  // namespace nimbrel
