// SPDX-License-Identifier: GPL-3.0-or-later
// The picture window's receiver switch: the exact receiver by default, the robust receiver's
// picture (with or without frame averaging) when chosen from the two added Options items, the
// choice kept in the settings, and auto-save saving what the window shows.
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/capture_window_steps.h"
#include "app/receiver_switch.h"
#include "app/view_settings.h"
#include "resources/nimbrel_menu.h"
#include "app/picture_window.h"
#include "test_support.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// Capture steps that append one driver item, as a camera driver does at start-up.
struct OneDriver final : CaptureWindowSteps {
    void CreationSteps(MainWindow&, StationMenu& menu) override {
        menu.AppendMenuItem(OptionsPopupIndex, CmdDriverFirst, "&0 Camera");
    }
    void MainWindowStored(MainWindow&) override {}
    void PlaceCaptureWindow() override {}
    void RefreshCaptureState(StationMenu&) override {}
    void MenuOpening(StationMenu&) override {}
    void HandleCaptureCommand(StationMenu&, std::uint32_t) override {}
    void CloseSteps() override {}
};

int Grey(const RxPictureBytesArray& picture, int x, int y) {
    return picture[static_cast<std::size_t>(y * RxPictureStride + 3 * x)];
}

// The grey test picture through a perfect radio path, for a few seconds of ticks.
void ReceiveTestPicture(StartedStation& s, int ticks) {
    s.devices.loopback = true;
    s.window->HandleCommand(CmdTestPicture);
    s.window->HandleCommand(CmdTx);
    for (int tick = 0; tick < ticks; ++tick)
        s.window->PeriodicTick();
}

}  // namespace

class ReceiverSwitchTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void itemsComeLastAndTheExactReceiverIsTheDefault() {
        UseScratchSettings();
        Station station;
        RecordingDevices devices;
        OneDriver driver;
        MainWindow w(station, devices);
        w.SetCaptureWindow(&driver);
        w.OnCreate();
        // After everything else of the popup, the driver items included, behind a separator.
        const QList<QAction*> items = w.Menu().Popup(OptionsPopupIndex)->actions();
        QVERIFY(items.size() >= 3);
        QVERIFY(items.indexOf(w.Menu().Find(CmdDriverFirst)) < items.size() - 3);
        QVERIFY(items[items.size() - 3]->isSeparator());
        QCOMPARE(items[items.size() - 2]->text(), QStringLiteral("Robust Receiver"));
        QCOMPARE(CommandId(items[items.size() - 2]), CmdRobustReceiver);
        QCOMPARE(items.last()->text(), QStringLiteral("Frame Averaging"));
        QCOMPARE(CommandId(items.last()), CmdFrameAveraging);
        QVERIFY(!w.Menu().IsChecked(CmdRobustReceiver));
        QVERIFY(!w.Menu().IsChecked(CmdFrameAveraging));
        w.CreatePictureWindow();
        QCOMPARE(w.Picture()->Image().constBits(), station.receiver.picture.RxPicture.data());
        w.close();
    }

    // With the robust receiver on, the window shows its picture of the test ramp: transmitted
    // column c in columns 2c and 2c + 1 at grey 3c, the line sync columns black. Off again, the
    // window shows the exact receiver's RxPicture.
    void theWindowShowsTheChosenReceiversPicture() {
        StartedStation s;
        s.window->HandleCommand(CmdRobustReceiver);
        QVERIFY(s.window->Menu().IsChecked(CmdRobustReceiver));
        ReceiveTestPicture(s, 8);

        const ReceiverSwitch& receivers = s.window->Receivers();
        QVERIFY(receivers.RobustReceiver().status().framesLocked >= 3);
        QCOMPARE(s.window->Picture()->Image().constBits(), receivers.Shown().data());
        const RxPictureBytesArray& shown = receivers.Shown();
        QVERIFY(std::abs(Grey(shown, 100, 60) - 150) <= 8);
        QVERIFY(std::abs(Grey(shown, 150, 60) - 225) <= 8);
        QCOMPARE(Grey(shown, 2, 60), 0);
        // The exact receiver runs on beside it, in its own layout (columns 145-159 black).
        QCOMPARE(Grey(s.station.receiver.picture.RxPicture, 150, 60), 0);
        QVERIFY(s.station.receiver.sync.verticalSyncs >= 3);

        s.window->HandleCommand(CmdRobustReceiver);
        QVERIFY(!s.window->Menu().IsChecked(CmdRobustReceiver));
        QCOMPARE(s.window->Picture()->Image().constBits(),
                 s.station.receiver.picture.RxPicture.data());
    }

    void theChoicesAreKeptForTheNextRun() {
        {
            StartedStation s;
            s.window->HandleCommand(CmdRobustReceiver);
            s.window->HandleCommand(CmdFrameAveraging);
            QCOMPARE(s.window->Receivers().RobustReceiver().options().average,
                     ReceiverSwitch::AveragedFrames);
        }
        QSettings settings(QString::fromLatin1(SettingsOrganisation),
                           QString::fromLatin1(SettingsApplication));
        QCOMPARE(settings.value("receiver/robust").toBool(), true);
        QCOMPARE(settings.value("receiver/average").toBool(), true);
        {
            StartedStation s(0, false);
            QVERIFY(s.window->Menu().IsChecked(CmdRobustReceiver));
            QVERIFY(s.window->Menu().IsChecked(CmdFrameAveraging));
            QCOMPARE(s.window->Receivers().RobustReceiver().options().average,
                     ReceiverSwitch::AveragedFrames);
            QCOMPARE(s.window->Picture()->Image().constBits(),
                     s.window->Receivers().Shown().data());
            s.window->HandleCommand(CmdFrameAveraging);
            QCOMPARE(s.window->Receivers().RobustReceiver().options().average, 0);
        }
        settings.sync();
        QCOMPARE(settings.value("receiver/average").toBool(), false);
    }

    // Auto-save keeps the robust receiver's pictures while they are shown (every frame here).
    void autoSaveSavesWhatTheWindowShows() {
        QTemporaryDir folder;
        StartedStation s;
        s.window->PictureSaver().SetFolder(folder.path());
        s.window->HandleCommand(CmdAutoSave);
        s.window->HandleCommand(CmdAutoSaveEveryFrame);
        s.window->HandleCommand(CmdRobustReceiver);
        ReceiveTestPicture(s, 8);
        const QStringList saved = QDir(folder.path()).entryList({QStringLiteral("*.png")});
        QVERIFY(saved.size() >= 3);
        QCOMPARE(static_cast<std::uint64_t>(saved.size()),
                 s.window->Receivers().RobustReceiver().status().framesLocked);
        const QImage last(s.window->PictureSaver().LastSaved());
        QVERIFY(std::abs(qGray(last.pixel(150, 60)) - 225) <= 8);
    }
};

QTEST_MAIN(ReceiverSwitchTest)
#include "receiver_switch_test.moc"
