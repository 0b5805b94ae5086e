// SPDX-License-Identifier: GPL-3.0-or-later
// The station window on faulty devices, keyed through rigctld's dummy radio, each test on a sound
// server of its own (never the shared one): PTT drops within a few seconds of a frozen sound
// server and the window goes on; the time-out drops PTT while the window's thread is busy; a
// message about a fault waits for nobody, so reception and auto-save go on behind it; and a
// termination signal ends the real program within a second even with its sound server frozen.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/platform_devices.h"
#include "platform/bounded_stop.h"
#include "resources/nimbrel_menu.h"
#include "test_support.h"
#include "tests/platform/own_sound_server.h"
#include "tests/platform/rigctld_process.h"

using namespace nimbrel;
using nimbrel::testing::OwnSoundServer;
using nimbrel::testing::RigctldProcess;

namespace {

// The station on the real devices, started as the program starts it, receiving, with PTT on the
// dummy radio.
struct KeyedStation {
    std::unique_ptr<Station> station = std::make_unique<Station>();
    PlatformDevices devices;
    MainWindow window{*station, devices};

    explicit KeyedStation(const RigctldProcess& rig) {
        SetPttPort(*station, "rigctld:127.0.0.1:" + std::to_string(rig.port()));
        window.OnCreate();
        window.show();
        window.CreatePictureWindow();
        window.CreateLevelBar();
    }
};

bool NoticeSays(const MainWindow& window, const QString& part) {
    for (const QString& notice : window.Notices()) {
        if (notice.contains(part))
            return true;
    }
    return false;
}

}  // namespace

class StationFaultTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { nimbrel::test::UseScratchSettings(); }

    // A stop that hung on a frozen server ends once the server is thawed or gone; the next test
    // opens sound only then.
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(DeviceStopsPending(), 0, 20000); }

    void aFrozenSoundServerDropsPttAndTheWindowGoesOn() {
        OwnSoundServer server;
        QVERIFY(server.Start());
        server.UseInProcess();
        RigctldProcess rig;
        QVERIFY(rig.Start());
        {
            KeyedStation s(rig);
            QCOMPARE(s.station->CaptureStopped, 0);
            s.window.HandleCommand(CmdTx);
            QCOMPARE(s.station->TxActive, 1);
            QTRY_COMPARE_WITH_TIMEOUT(rig.PttState(), std::string("1"), 5000);
            QTest::qWait(500);

            server.Freeze();
            QElapsedTimer frozen;
            frozen.start();
            // The stall is found after 3 s of no sound; a loaded machine gets room beyond that.
            QTRY_COMPARE_WITH_TIMEOUT(rig.PttState(), std::string("0"), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(s.station->TxActive, 0, 5000);
            QVERIFY(NoticeSays(s.window, QStringLiteral("TX stopped: the sound output stalled")));
            QTRY_VERIFY_WITH_TIMEOUT(
                NoticeSays(s.window, QStringLiteral("receiving stopped: the sound input stalled")),
                5000);
            QVERIFY(!s.window.Menu().IsChecked(CmdTx));
            // The window's thread answers: the tick runs on.
            QElapsedTimer answered;
            answered.start();
            QTest::qWait(100);
            QVERIFY(answered.elapsed() < 2000);
            // Closing does not wait on the frozen server either.
            QElapsedTimer closing;
            closing.start();
            s.window.close();
            QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
            QVERIFY(s.window.Destroyed());
            qInfo("device stops still hanging: %d", DeviceStopsPending());
        }
        server.Thaw();
    }

    // The time-out drops PTT off the window's thread: here that thread sleeps through it, as it
    // would in a device or a file that blocks.
    void theTimeOutDropsPttWhileTheWindowsThreadIsBusy() {
        OwnSoundServer server;
        QVERIFY(server.Start());
        server.UseInProcess();
        RigctldProcess rig;
        QVERIFY(rig.Start());
        KeyedStation s(rig);
        s.station->TxTimeoutSeconds = 1;
        s.window.HandleCommand(CmdTx);
        QTRY_COMPARE_WITH_TIMEOUT(rig.PttState(), std::string("1"), 5000);

        std::atomic<bool> droppedWhileBusy{false};
        std::atomic<bool> busy{true};
        std::thread watcher([&] {
            while (busy.load() && !droppedWhileBusy.load()) {
                if (rig.PttState() == "0")
                    droppedWhileBusy.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(6));
        busy.store(false);
        watcher.join();
        QVERIFY(droppedWhileBusy.load());
        // Back in the window: TX goes off and the reason is shown.
        QTRY_COMPARE_WITH_TIMEOUT(s.station->TxActive, 0, 5000);
        QVERIFY(NoticeSays(s.window, QStringLiteral("TX stopped: TX time-out after 1 s")));
        s.window.close();
    }

    // A fault's message waits for nobody: with it open the tick runs on, the signal is received
    // and its pictures are saved.
    void receptionAndAutoSaveGoOnBehindAFaultsMessage() {
        QTemporaryDir dir;
        nimbrel::test::StartedStation s;
        s.window->Tick().start();
        s.window->PictureSaver().SetFolder(dir.filePath(QStringLiteral("received")));
        s.window->HandleCommand(CmdAutoSave);
        // Every frame: the test picture is one still scene, saved once otherwise.
        s.window->HandleCommand(CmdAutoSaveEveryFrame);
        s.devices.loopback = true;
        s.window->HandleCommand(CmdTestPicture);
        s.devices.underruns = 3;
        s.window->HandleCommand(CmdTx);
        s.window->HandleCommand(CmdTx);
        QCOMPARE(s.window->Notices().size(), qsizetype{1});
        s.window->HandleCommand(CmdTx);
        QTRY_VERIFY_WITH_TIMEOUT(s.window->PictureSaver().SavedCount() >= 2, 20000);
        // The message is still open, and nothing modal stood in the way.
        bool open = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            open = open || (w->objectName() == QStringLiteral("notice") && w->isVisible());
        QVERIFY(open);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        s.window->HandleCommand(CmdTx);
    }

    // The real program: SIGTERM ends it within a second (the product's bound; the test leaves
    // room for a loaded machine) while its sound server is frozen.
    void aSignalEndsTheStationWithAFrozenSoundServer() {
        OwnSoundServer server;
        QVERIFY(server.Start());
        QTemporaryDir home;
        QProcess station;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        for (const std::string& variable : server.Environment()) {
            const QString v = QString::fromStdString(variable);
            environment.insert(v.section('=', 0, 0), v.section('=', 1));
        }
        station.setProcessEnvironment(environment);
        station.start(QStringLiteral(NIMBREL_STATION_PATH), {});
        QVERIFY(station.waitForStarted(5000));
        QTest::qWait(2000);
        QCOMPARE(station.state(), QProcess::Running);

        server.Freeze();
        // Past the 3 s in which the stalled capture is found and its stop hangs.
        QTest::qWait(4500);
        QCOMPARE(station.state(), QProcess::Running);
        QElapsedTimer ending;
        ending.start();
        ::kill(static_cast<pid_t>(station.processId()), SIGTERM);
        QVERIFY2(station.waitForFinished(5000), station.readAllStandardError().constData());
        QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
        qInfo("ended after %lld ms, exit %d: %s", ending.elapsed(), station.exitCode(),
              station.readAllStandardError().constData());
        server.Thaw();
    }
};

NIMBREL_SOUND_TEST_MAIN(StationFaultTest)
#include "station_fault_test.moc"
