// SPDX-License-Identifier: GPL-3.0-or-later
// A camera picture over the air: a test camera keeps delivering a picture, dark on the left and
// bright on the right; the window's own commands switch the transmitter on while it receives;
// the transmitter plays into a private PulseAudio server's null sink, sound capture records the
// sink's monitor, and the received picture shows the camera's picture. Closing then leaves neither
// the camera nor the sound running.
//
// Runs only with NIMBREL_PRIVATE_PULSE naming the runtime folder of a server started by
// scripts/private-pulse.sh (the ctest fixture does this), so it never plays on real speakers.
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "app/camera_steps.h"
#include "app/platform_devices.h"
#include "resources/nimbrel_menu.h"
#include "app/picture_window.h"
#include "test_support.h"
#include "tests/camera/push_driver.h"
#include "tests/camera/test_frames.h"

using namespace nimbrel;

namespace {

// In every probed row the right half of the picture window is much brighter than the left.
bool SplitShown(PictureWindow& picture) {
    const QImage shown = picture.grab().toImage();
    for (int y : {21, 61, 101}) {
        const int left = qGray(shown.pixel(1 + 40, y));
        const int right = qGray(shown.pixel(1 + 120, y));
        if (!(left + 100 < right))
            return false;
    }
    return true;
}

}  // namespace

class CameraSoundTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { NIMBREL_USE_PRIVATE_SOUND(); }

    void cameraPictureComesBackOverTheAir() {
        auto station = std::make_unique<Station>();
        PlatformDevices devices;
        std::vector<std::unique_ptr<VideoDriver>> list;
        list.push_back(std::make_unique<PushDriver>(QStringLiteral("Test camera")));
        auto* camera = static_cast<PushDriver*>(list[0].get());
        CameraSteps steps(*station, VideoDriverList(std::move(list)));

        const QVideoFrame frames[2] = {
            test::MakeFrame(QVideoFrameFormat::Format_NV12, 640, 480,
                            [](int x, int) {
                                return x < 320 ? test::Rgb{10, 10, 10} : test::Rgb{240, 240, 240};
                            }),
            test::MakeFrame(QVideoFrameFormat::Format_NV12, 640, 480, [](int x, int) {
                return x < 320 ? test::Rgb{12, 12, 12} : test::Rgb{242, 242, 242};
            })};
        int next = 0;
        QTimer webcam;
        webcam.setInterval(50);
        QObject::connect(&webcam, &QTimer::timeout, [&] {
            camera->Push(frames[next]);
            next ^= 1;
        });
        webcam.start();

        {
            MainWindow window(*station, devices);
            window.SetCaptureWindow(&steps);
            window.OnCreate();
            QCOMPARE(station->CaptureStopped, 0);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.CreatePictureWindow();
            window.CreateLevelBar();

            window.HandleCommand(CmdTx);
            QCOMPARE(station->TxActive, 1);
            QTRY_VERIFY_WITH_TIMEOUT(station->txFrameStore.At(79) > 200, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(SplitShown(*window.Picture()), 25000);
            QTRY_VERIFY_WITH_TIMEOUT(station->receiver.sync.verticalSyncs >= 2, 5000);

            window.close();
            QCOMPARE(station->TxActive, 0);
            QCOMPARE(station->CaptureStopped, 1);
            QVERIFY(!camera->Streaming());
        }
    }
};

NIMBREL_SOUND_TEST_MAIN(CameraSoundTest)
#include "camera_sound_test.moc"
