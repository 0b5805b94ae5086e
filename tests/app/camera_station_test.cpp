// SPDX-License-Identifier: GPL-3.0-or-later
// The camera in the station window: a test driver stands in for a webcam. Start-up lists and
// connects it, its frames reach the transmitter only while TX is on, a pushed camera picture comes
// back in the received picture through the transmit and receive chains, the wrong frame size puts
// its message in the title, a picture file takes the camera's place and gives it back, and closing
// leaves nothing streaming.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

#include "app/camera_steps.h"
#include "app/station_menu.h"
#include "camera/camera_window.h"
#include "resources/nimbrel_menu.h"
#include "app/picture_window.h"
#include "tests/app/test_support.h"
#include "tests/camera/push_driver.h"
#include "tests/camera/test_frames.h"

namespace nimbrel {
namespace {

// A station started as the program starts it, with one test camera, its tick stopped.
struct CameraStation {
    Station station;
    test::RecordingDevices devices;
    PushDriver* camera = nullptr;
    std::unique_ptr<CameraSteps> steps;
    std::unique_ptr<MainWindow> window;
    bool exposed = false;

    CameraStation() {
        test::UseScratchSettings();
        std::vector<std::unique_ptr<VideoDriver>> list;
        list.push_back(std::make_unique<PushDriver>(QStringLiteral("Test camera")));
        camera = static_cast<PushDriver*>(list[0].get());
        steps = std::make_unique<CameraSteps>(station, VideoDriverList(std::move(list)));
        window = std::make_unique<MainWindow>(station, devices);
        window->SetCaptureWindow(steps.get());
        window->OnCreate();
        window->show();
        exposed = QTest::qWaitForWindowExposed(window.get());
        window->CreatePictureWindow();
        window->CreateLevelBar();
        window->Tick().stop();
    }
    CameraWindow* Capture() const {
        return static_cast<CameraWindow*>(steps->Capture().state.captureWindow);
    }
    // One camera frame through the preview into the frame grabber.
    void Show(const test::Picture& picture) {
        camera->Push(test::MakeFrame(QVideoFrameFormat::Format_YUYV, 640, 480, picture));
        Capture()->PreviewFrame();
    }
};

test::Rgb DarkLeftBrightRight(int x, int) {
    return x < 320 ? test::Rgb{20, 20, 20} : test::Rgb{235, 235, 235};
}

class CameraStationTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void startUpListsAndConnectsTheCamera() {
        CameraStation s;
        // The driver items come right after the menu table's "&Options" popup (RX and a
        // separator), before any items appended behind them.
        QMenu* options = s.window->Menu().Popup(1);
        const QList<QAction*> actions = options->actions();
        const qsizetype rx = actions.indexOf(s.window->Menu().Find(CmdRx));
        QVERIFY(rx >= 0 && rx + 2 < actions.size());
        QVERIFY(actions[rx + 1]->isSeparator());
        QAction* item = actions[rx + 2];
        QCOMPARE(item->text(), QStringLiteral("&0 Test camera"));
        QCOMPARE(CommandId(item), CmdDriverFirst);
        QVERIFY(s.window->Menu().IsChecked(CmdDriverFirst));
        QVERIFY(s.camera->Streaming());
        QVERIFY(!s.window->Menu().IsEnabled(CmdOverlay));
        QVERIFY(s.window->Menu().IsEnabled(CmdVideoFormat));
        QVERIFY(!s.window->Menu().IsEnabled(CmdVideoDisplay));
        QCOMPARE(s.Capture()->parentWidget(), s.window->Client());
        QCOMPARE(s.Capture()->geometry(), QRect(10, 10, 160, 120));

        s.window->HandleCommand(CmdPreview);
        Q_EMIT options->aboutToShow();
        QVERIFY(!s.window->Menu().IsChecked(CmdPreview));
        s.window->HandleCommand(CmdPreview);
        Q_EMIT options->aboutToShow();
        QVERIFY(s.window->Menu().IsChecked(CmdPreview));
    }

    void cameraPictureComesBackInTheReceivedPicture() {
        CameraStation s;
        s.devices.loopback = true;
        s.Show(DarkLeftBrightRight);
        QCOMPARE(s.station.txFrameStore.At(79), std::uint8_t{0});  // TX off: nothing taken
        s.window->HandleCommand(CmdTx);
        QCOMPARE(s.station.TxActive, 1);
        s.Show(DarkLeftBrightRight);
        QVERIFY(s.station.txFrameStore.At(79) > 200);
        for (int tick = 0; tick < 8; ++tick)
            s.window->PeriodicTick();
        QVERIFY(s.station.receiver.sync.verticalSyncs >= 3);

        const QImage shown = s.window->Picture()->grab().toImage();
        const int y = 61;
        const int left = qGray(shown.pixel(1 + 40, y));
        const int right = qGray(shown.pixel(1 + 120, y));
        QVERIFY2(left + 100 < right, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
        s.window->HandleCommand(CmdTx);
    }

    void pictureFileReplacesTheCameraUntilTheCameraIsChosenAgain() {
        CameraStation s;
        s.station.identification = Identification{true, "K1", "", IdentificationCorner::TopLeft};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("white.png"));
        QImage white(160, 120, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(path));
        const std::size_t corner = 0, middle = 30 * TxPictureWidth + 20;

        s.window->HandleCommand(CmdTx);
        s.Show(DarkLeftBrightRight);
        QCOMPARE(s.station.txFrameStore.At(corner), std::uint8_t{20});  // left of the box
        // The camera's picture carries the callsign.
        QCOMPARE(s.station.txFrameStore.At(5 * TxPictureWidth + 5), IdentificationInk);

        QVERIFY(s.window->TransmitPictureFile(path));
        QVERIFY(s.window->FilePreview()->isVisible());
        QVERIFY(s.window->Menu().IsChecked(CmdTransmitPictureFile));
        QVERIFY(!s.window->Menu().IsChecked(CmdTransmitCamera));
        s.Show(DarkLeftBrightRight);  // camera frames stay out while the file goes
        QCOMPARE(s.station.txFrameStore.At(middle), std::uint8_t{255});
        QCOMPARE(s.station.txFrameStore.At(5 * TxPictureWidth + 5), IdentificationInk);
        QCOMPARE(s.station.txFrameStore.At(4 * TxPictureWidth + 4), IdentificationGround);

        s.window->HandleCommand(CmdTransmitCamera);
        QVERIFY(!s.window->FilePreview()->isVisible());
        QVERIFY(s.window->Menu().IsChecked(CmdTransmitCamera));
        s.Show(DarkLeftBrightRight);
        QCOMPARE(s.station.txFrameStore.At(middle), std::uint8_t{20});
        s.window->HandleCommand(CmdTx);
    }

    void wrongFrameSizePutsTheMessageInTheTitle() {
        CameraStation s;
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            dialog->findChild<QComboBox*>(QStringLiteral("frameSize"))->setCurrentIndex(2);
            dialog->accept();
        });
        s.window->HandleCommand(CmdVideoFormat);
        QCOMPARE(s.Capture()->DeliveredSize(), QSize(320, 240));
        QCOMPARE(s.Capture()->geometry(), QRect(10, 10, 160, 120));
        s.Show(DarkLeftBrightRight);
        QCOMPARE(s.window->windowTitle(), QStringLiteral("Set Capture to 160 * 120, 24bit color"));
    }

    void closingLeavesNothingStreaming() {
        CameraStation s;
        s.window->close();
        QVERIFY(!s.camera->Streaming());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

}  // namespace
}  // namespace nimbrel

QTEST_MAIN(nimbrel::CameraStationTest)
#include "camera_station_test.moc"
