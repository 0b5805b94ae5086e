// The whole station on real sound: the window's own commands switch the test picture and the
// transmitter on while it receives, the transmitter plays into a private PulseAudio server's null
// sink, sound capture records the sink's monitor, and within a few seconds the picture window
// shows the grey ramp. Closing then releases the transmitter and sound capture. A sound server
// of the test's own, killed while the station transmits and receives, is reported.
//
// Runs only with NIMBREL_PRIVATE_PULSE naming the runtime folder of a server started by
// scripts/private-pulse.sh (the ctest fixture does this), so it never plays on real speakers.
#include <QProgressBar>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "app/platform_devices.h"
#include "resources/nimbrel_menu.h"
#include "rx/picture_window.h"
#include "test_support.h"
#include "tests/platform/own_sound_server.h"

using namespace nimbrel;

namespace {

// Along a row of the picture window the grey level climbs from left to right.
bool RampShown(PictureWindow& picture) {
    const QImage shown = picture.grab().toImage();
    for (int y : {21, 61, 101}) {
        const int left = qGray(shown.pixel(1 + 25, y));
        const int middle = qGray(shown.pixel(1 + 80, y));
        const int right = qGray(shown.pixel(1 + 135, y));
        if (!(left + 40 < middle && middle + 40 < right))
            return false;
    }
    return true;
}

// The station on the real devices, started as the program starts it, receiving.
struct SoundStation {
    std::unique_ptr<Station> station = std::make_unique<Station>();
    PlatformDevices devices;
    MainWindow window{*station, devices};
    bool exposed = false;

    SoundStation() {
        window.OnCreate();
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
        window.CreatePictureWindow();
        window.CreateLevelBar();
    }
};

}  // namespace

class StationSoundTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { NIMBREL_USE_PRIVATE_SOUND(); }

    void rtxShowsItsOwnTestPicture() {
        SoundStation s;
        auto& station = s.station;
        MainWindow& window = s.window;
        QCOMPARE(station->CaptureStopped, 0);
        QVERIFY(s.exposed);

        window.HandleCommand(CmdTestPicture);
        window.HandleCommand(CmdTx);
        QCOMPARE(station->TxActive, 1);

        // The first frame sounds 2 s after the start; the line position then takes a few frames
        // to pull in (about 7 s in all here). The timeout leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(RampShown(*window.Picture()), 25000);
        QVERIFY(station->receiver.sync.verticalSyncs >= 2);
        QVERIFY2(station->InputLevel > 90, qPrintable(QString::number(station->InputLevel)));
        QCOMPARE(window.LevelBar()->value(), station->InputLevel);
        QCOMPARE(window.ShownLevelColour(), LevelBad);  // full strength is above 80

        window.close();
        QCOMPARE(station->TxActive, 0);
        QCOMPARE(station->CaptureStopped, 1);
        QVERIFY(window.Destroyed());
    }

    void aLostSoundServerStopsTxAndReceivingWithABox() {
        const QByteArray shared[] = {qgetenv("XDG_RUNTIME_DIR"), qgetenv("PULSE_SERVER")};
        nimbrel::testing::OwnSoundServer server;
        QVERIFY(server.Start());
        server.UseInProcess();
        {
            nimbrel::test::ModalWatcher watcher;
            SoundStation s;
            auto& station = s.station;
            MainWindow& window = s.window;
            QCOMPARE(station->CaptureStopped, 0);
            QVERIFY(s.exposed);
            window.HandleCommand(CmdTx);
            QCOMPARE(station->TxActive, 1);
            QTest::qWait(1000);

            server.Kill();
            QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes.size(), std::size_t{2}, 10000);
            QVERIFY(std::count(watcher.boxes.begin(), watcher.boxes.end(),
                               "error: TX stopped: the sound output stopped (the sound server or "
                               "device went away)") == 1);
            QVERIFY(std::count(watcher.boxes.begin(), watcher.boxes.end(),
                               "error: receiving stopped: the sound input stopped (the sound "
                               "server or device went away)") == 1);
            QCOMPARE(station->TxActive, 0);
            QVERIFY(!window.Menu().IsChecked(CmdTx));
            QVERIFY(window.Menu().IsChecked(CmdRx));
            QCOMPARE(station->CaptureStopped, 1);
            QCOMPARE(window.LevelBar()->value(), 0);
            window.close();
        }
        qputenv("XDG_RUNTIME_DIR", shared[0]);
        qputenv("PULSE_SERVER", shared[1]);
    }
};

QTEST_MAIN(StationSoundTest)
#include "station_sound_test.moc"
