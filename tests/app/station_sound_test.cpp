// The whole station on real sound: the window's own commands switch the test picture and the
// transmitter on while it receives, the transmitter plays into a private PulseAudio server's null
// sink, sound capture records the sink's monitor, and within a few seconds the picture window
// shows the grey ramp. Closing then releases the transmitter and sound capture. Auto-save keeps
// the whole frames of that signal, and none of noise played into the sink.
//
// Runs only with NIMBREL_PRIVATE_PULSE naming the runtime folder of a server started by
// scripts/private-pulse.sh (the ctest fixture does this), so it never plays on real speakers.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <random>

#include "app/platform_devices.h"
#include "resources/nimbrel_menu.h"
#include "rx/picture_window.h"
#include "test_support.h"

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

}  // namespace

class StationSoundTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { NIMBREL_USE_PRIVATE_SOUND(); }

    void rtxShowsItsOwnTestPicture() {
        auto station = std::make_unique<Station>();
        PlatformDevices devices;
        MainWindow window(*station, devices);
        window.OnCreate();
        QCOMPARE(station->CaptureStopped, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.CreatePictureWindow();
        window.CreateLevelBar();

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

    // The figure is frames saved per minute of signal, from the first frame's start (2 s after
    // TX on); a frame lasts 0.7184 s, so a minute holds 83.5.
    void autoSaveKeepsTheFramesOfASignal() {
        QTemporaryDir dir;
        auto station = std::make_unique<Station>();
        PlatformDevices devices;
        MainWindow window(*station, devices);
        window.OnCreate();
        QCOMPARE(station->CaptureStopped, 0);
        AutoSaver& saver = window.PictureSaver();
        saver.SetFolder(dir.filePath(QStringLiteral("received")));
        window.HandleCommand(CmdAutoSave);
        QVERIFY(saver.Enabled());

        window.HandleCommand(CmdTestPicture);
        window.HandleCommand(CmdTx);
        QCOMPARE(station->TxActive, 1);
        constexpr int SignalSeconds = 24;
        QTest::qWait((2 + SignalSeconds) * 1000);
        window.HandleCommand(CmdTx);
        QTest::qWait(1000);  // the last frame's confirming sync drains with the next tick
        const int saved = saver.SavedCount();
        const double perMinute = saved * 60.0 / SignalSeconds;
        qInfo("auto-save: %d frames in %d s of signal, %.1f per minute", saved, SignalSeconds,
              perMinute);
        QVERIFY2(perMinute >= 75.0, qPrintable(QString::number(perMinute)));
        QCOMPARE(QDir(saver.Folder()).entryList({"nimbrel-*.png"}, QDir::Files).size(), saved);

        // Full-scale noise played into the sink with the station receiving.
        QByteArray noise(11025 * 10, Qt::Uninitialized);
        std::mt19937 rng(5);
        for (char& b : noise)
            b = static_cast<char>(rng() & 0xFF);
        QProcess player;
        player.start(QStringLiteral("pacat"),
                     {"--playback", "--device=radio", "--format=u8", "--rate=11025",
                      "--channels=1", "--raw", "--latency-msec=50"});
        QVERIFY(player.waitForStarted());
        player.write(noise);
        player.closeWriteChannel();
        const std::uint64_t syncsBefore = station->receiver.sync.verticalSyncs;
        QTRY_VERIFY_WITH_TIMEOUT(station->InputLevel > 90, 5000);  // the noise arrives
        QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, 20000);
        QTest::qWait(1000);
        const auto syncs = station->receiver.sync.verticalSyncs - syncsBefore;
        qInfo("auto-save: %d frames of 10 s of noise (%llu vertical syncs)",
              saver.SavedCount() - saved, static_cast<unsigned long long>(syncs));
        QCOMPARE(saver.SavedCount(), saved);
        window.close();
    }
};

QTEST_MAIN(StationSoundTest)
#include "station_sound_test.moc"
