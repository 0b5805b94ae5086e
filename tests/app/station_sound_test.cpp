// SPDX-License-Identifier: GPL-3.0-or-later
// The whole station on real sound: the window's own commands switch the test picture and the
// transmitter on while it receives, the transmitter plays into a private PulseAudio server's null
// sink, sound capture records the sink's monitor, and within a few seconds the picture window
// shows the grey ramp. Closing then releases the transmitter and sound capture. Auto-save keeps
// the whole frames of that signal, and none of noise played into the sink. A sound server of the
// test's own, killed while the station transmits and receives, is reported.
//
// Runs only with NIMBREL_PRIVATE_PULSE naming the runtime folder of a server started by
// scripts/private-pulse.sh (the ctest fixture does this), so it never plays on real speakers.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <random>

#include "app/platform_devices.h"
#include "resources/nimbrel_menu.h"
#include "app/picture_window.h"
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
QString Pactl(const QStringList& args) {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), args);
    pactl.waitForFinished(5000);
    return QString::fromLatin1(pactl.readAllStandardOutput());
}

// The index of the sink or source called name in a "pactl list short" table.
QString OwnerIndex(const QString& table, const QString& name) {
    for (const QString& line : table.split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() > 1 && f[1] == name)
            return f[0];
    }
    return {};
}

// The sinks or sources that the 8-bit streams of a stream table play to or record from.
QStringList StreamOwners(const QString& table) {
    QStringList owners;
    for (const QString& line : table.split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() > 4 && f[4].startsWith(QStringLiteral("u8")))
            owners << f[1];
    }
    return owners;
}

// Starts the station as the program does, receiving, and switches the test picture and TX on.
void StartSendingTheTestPicture(MainWindow& window) {
    window.OnCreate();
    QCOMPARE(window.StationState().CaptureStopped, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.CreatePictureWindow();
    window.CreateLevelBar();
    window.HandleCommand(CmdTestPicture);
    window.HandleCommand(CmdTx);
    QCOMPARE(window.StationState().TxActive, 1);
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
        StartSendingTheTestPicture(window);
        if (QTest::currentTestFailed())
            return;

        // The first frame sounds 2 s after the start; the line position then takes a few frames
        // to pull in (about 7 s in all here). The timeout leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(RampShown(*window.Picture()), 25000);
        QTRY_VERIFY_WITH_TIMEOUT(station->receiver.sync.verticalSyncs >= 2, 5000);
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
            QTRY_COMPARE_WITH_TIMEOUT(window.Notices().size(), qsizetype{2}, 10000);
            QCOMPARE(window.Notices().count(QStringLiteral(
                         "error: TX stopped: the sound output stopped (the sound server or "
                         "device went away)")),
                     qsizetype{1});
            QCOMPARE(window.Notices().count(QStringLiteral(
                         "error: receiving stopped: the sound input stopped (the sound "
                         "server or device went away)")),
                     qsizetype{1});
            QVERIFY(watcher.boxes.empty());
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

    // A second null sink beside the server's "radio": the station lists it, and transmits and
    // receives on it once chosen, while the default devices stay the server's defaults.
    void chosenDevicesCarryTheSignal() {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {"load-module", "module-null-sink", "sink_name=second",
                                              "format=u8", "rate=11025", "channels=1"});
        QVERIFY(pactl.waitForFinished(5000));
        const QString module = QString::fromLatin1(pactl.readAllStandardOutput()).trimmed();
        QVERIFY(!module.isEmpty());

        auto station = std::make_unique<Station>();
        PlatformDevices devices;
        MainWindow window(*station, devices);
        const DeviceLists lists = devices.ListDevices();
        const auto listed = [](const std::vector<ListedDevice>& list, const std::string& id) {
            return std::any_of(list.begin(), list.end(), [&](auto& d) { return d.id == id; });
        };
        QVERIFY(listed(lists.outputs, "pulse:second"));
        QVERIFY(listed(lists.inputs, "pulse:second.monitor"));
        QCOMPARE(lists.outputs.front().id, std::string());  // the default first

        StationChoices choices = window.CurrentChoices();
        choices.soundInput = "pulse:second.monitor";
        choices.soundOutput = "pulse:second";
        window.ApplyChoices(choices);
        StartSendingTheTestPicture(window);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(RampShown(*window.Picture()), 25000);
        // The station's 8-bit streams are the second sink's and its monitor's.
        const QString second = OwnerIndex(Pactl({"list", "short", "sinks"}), "second");
        const QString monitor = OwnerIndex(Pactl({"list", "short", "sources"}), "second.monitor");
        QVERIFY(!second.isEmpty() && !monitor.isEmpty());
        QCOMPARE(StreamOwners(Pactl({"list", "short", "sink-inputs"})), QStringList{second});
        QCOMPARE(StreamOwners(Pactl({"list", "short", "source-outputs"})), QStringList{monitor});
        window.close();
        Pactl({"unload-module", module});
    }

    // The figure is frames saved per minute of signal, from the first frame's start (2 s after
    // TX on); a frame lasts 0.7184 s, so a minute holds 83.5.
    void autoSaveKeepsTheFramesOfASignal() {
        QTemporaryDir dir;
        auto station = std::make_unique<Station>();
        PlatformDevices devices;
        MainWindow window(*station, devices);
        AutoSaver& saver = window.PictureSaver();
        saver.SetFolder(dir.filePath(QStringLiteral("received")));
        window.HandleCommand(CmdAutoSave);
        QVERIFY(saver.Enabled());
        // Every frame, not once a scene: the test picture is one still scene.
        if (!window.Menu().IsChecked(CmdAutoSaveEveryFrame))
            window.HandleCommand(CmdAutoSaveEveryFrame);
        StartSendingTheTestPicture(window);
        if (QTest::currentTestFailed())
            return;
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
                     {"--playback", "--device=radio", "--format=u8", "--rate=11025", "--channels=1",
                      "--raw", "--latency-msec=50"});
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
        window.HandleCommand(CmdAutoSaveEveryFrame);
        window.close();
    }
};

NIMBREL_SOUND_TEST_MAIN(StationSoundTest)
#include "station_sound_test.moc"
