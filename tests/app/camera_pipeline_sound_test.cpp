// SPDX-License-Identifier: GPL-3.0-or-later
// The station with a real camera pipeline, over the air: a test camera of the GStreamer plugin
// (a grey ramp, black at the top) is the station's camera as the system lists it; the window's
// own command switches the transmitter on while it receives; the transmitter plays into a
// private PulseAudio server's null sink, sound capture records the sink's monitor, and the
// received picture shows the ramp the right way up, through the exact receiver and through the
// robust one. Closing then leaves neither the camera nor the sound running.
//
// Runs only with NIMBREL_PRIVATE_PULSE naming the runtime folder of a server started by
// scripts/private-pulse.sh (the ctest fixture does this), so it never plays on real speakers.
#include <QTest>

#include "app/camera_steps.h"
#include "app/platform_devices.h"
#include "app/receiver_switch.h"
#include "camera/camera_window.h"
#include "resources/nimbrel_menu.h"
#include "app/picture_window.h"
#include "test_support.h"
#include "tests/camera/test_cameras.h"

using namespace nimbrel;

namespace {

// Down the middle column of the picture window, each probed row brighter than the one above
// (the first may be as dark as the camera's top rows: the robust receiver shows them as sent).
bool RampShown(PictureWindow& picture) {
    const QImage shown = picture.grab().toImage();
    int above = -30;
    for (int y : {11, 41, 71, 101}) {
        const int grey = qGray(shown.pixel(81, y));
        if (grey < above + 30)
            return false;
        above = grey;
    }
    return true;
}

}  // namespace

class CameraPipelineSoundTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        test::UseTestCameras({{"NIMBREL_TEST_CAMERAS", "1"},
                              {"NIMBREL_TEST_CAMERA0_NAME", "Test camera"},
                              {"NIMBREL_TEST_CAMERA0_MODES", "640x480/YUY2/30"},
                              {"NIMBREL_TEST_CAMERA0_SOURCE", "pattern=gradient"}});
        NIMBREL_USE_PRIVATE_SOUND();
        test::UseScratchSettings();
    }

    void cameraPictureComesBackOverTheAir_data() {
        QTest::addColumn<bool>("robust");
        QTest::newRow("exact receiver") << false;
        QTest::newRow("robust receiver") << true;
    }

    void cameraPictureComesBackOverTheAir() {
        QFETCH(bool, robust);
        auto station = std::make_unique<Station>();
        PlatformDevices devices;
        CameraSteps steps(*station);
        {
            MainWindow window(*station, devices);
            window.SetCaptureWindow(&steps);
            window.OnCreate();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.CreatePictureWindow();
            window.CreateLevelBar();
            QVERIFY(window.Menu().Find(CmdDriverFirst) != nullptr);
            QCOMPARE(window.Menu().Find(CmdDriverFirst)->text(), QStringLiteral("&0 Test camera"));
            QVERIFY(window.Menu().IsChecked(CmdDriverFirst));
            auto* camera = static_cast<CameraWindow*>(steps.Capture().state.captureWindow);
            QVERIFY(camera->ConnectedDriver() != nullptr);
            if (robust) {
                window.HandleCommand(CmdRobustReceiver);
                QVERIFY(window.Menu().IsChecked(CmdRobustReceiver));
            }

            window.HandleCommand(CmdTx);
            QCOMPARE(station->TxActive, 1);
            QTRY_VERIFY_WITH_TIMEOUT(station->txFrameStore.At(59 * TxPictureWidth) > 200, 5000);
            QVERIFY(station->txFrameStore.At(0) < 30);
            // Once a vertical sync has placed the rows (a ramp may look right before); the robust
            // receiver shows nothing but whole received frames.
            QTRY_VERIFY_WITH_TIMEOUT(
                station->receiver.sync.verticalSyncs >= 2 && RampShown(*window.Picture()), 25000);
            QVERIFY(camera->Message().isEmpty());
            if (robust) {
                QVERIFY(window.Receivers().RobustReceiver().status().framesLocked >= 1);
                window.HandleCommand(CmdRobustReceiver);  // the next run starts on the default
            }

            window.close();
            QCOMPARE(station->TxActive, 0);
            QCOMPARE(steps.Capture().state.captureWindow, nullptr);
        }
    }
};

NIMBREL_SOUND_TEST_MAIN(CameraPipelineSoundTest)
#include "camera_pipeline_sound_test.moc"
