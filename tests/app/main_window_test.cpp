// SPDX-License-Identifier: GPL-3.0-or-later
// The station window: layout, menu, the commands' effects on flags, marks and devices, the
// periodic tick and the level bar, and the ways out.
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>

#include "app/capture_window_steps.h"
#include "app/station_icon.h"
#include "resources/nimbrel_menu.h"
#include "app/picture_window.h"
#include "test_support.h"

using namespace nimbrel;
using namespace nimbrel::test;
using Calls = std::vector<std::string>;

namespace {

// The menu bar as text, one line per entry: popups as "P text", items as "I text id", separators
// as "-", nesting by two spaces.
void Describe(const QList<QAction*>& actions, int depth, QStringList& out) {
    const QString indent(depth * 2, QLatin1Char(' '));
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            out << indent + QStringLiteral("-");
        } else if (QMenu* sub = action->menu()) {
            out << indent + QStringLiteral("P ") + action->text();
            // The popup's own line is already out, so its entries follow it one level deeper:
            // TX_Port at depth 1 puts COM1 at depth 2, four spaces in.
            Describe(sub->actions(), depth + 1, out);
        } else {
            out << indent + QStringLiteral("I %1 %2").arg(action->text()).arg(CommandId(action));
        }
    }
}

// Takes the ids from the menu table itself, so an item added there is checked by
// menuFollowsTheMenuTable without a second list to maintain.
std::vector<std::uint32_t> AllIds() {
    std::vector<std::uint32_t> ids;
    for (const MenuEntry& e : NimbrelMenu)
        if (e.kind == MenuEntryKind::Item)
            ids.push_back(e.id);
    return ids;
}

// Sets the level tracker's values directly instead of feeding sound through the receiver; the next
// PeriodicTick turns them into InputLevel and the bar's value.
void SetLevel(Station& station, float peak, float trough) {
    station.receiver.demod.level.peak = peak;
    station.receiver.demod.level.trough = trough;
}

// Capture steps that record when the main window calls them.
struct RecordingCaptureSteps final : CaptureWindowSteps {
    // One log in call order; captureStepsArePluggedIn clears it between phases.
    Calls calls;
    // Expected while the main window's handle is not yet stored; otherwise the log reads
    // "CreationSteps late" and the comparison in captureStepsArePluggedIn fails. The two driver
    // items it adds let that test choose one appended by each route.
    void CreationSteps(MainWindow& main, StationMenu& menu) override {
        calls.push_back(main.HandleStored() ? "CreationSteps late" : "CreationSteps");
        menu.AppendMenuItem(OptionsPopupIndex, CmdDriverFirst, "&0 Camera");
        // An item appended without StationMenu, as other code may do it.
        menu.Popup(OptionsPopupIndex)->addAction("&1 Other")->setData(CmdDriverFirst + 1);
    }
    // The counterpart of CreationSteps: by now HandleStored must be true, or "early" is logged.
    void MainWindowStored(MainWindow& main) override {
        calls.push_back(main.HandleStored() ? "MainWindowStored" : "MainWindowStored early");
    }
    void PlaceCaptureWindow() override { calls.push_back("Place"); }
    void RefreshCaptureState(StationMenu&) override { calls.push_back("Refresh"); }
    void MenuOpening(StationMenu&) override { calls.push_back("MenuOpening"); }
    // Logs the number, so a test sees which commands got through, and in which order.
    void HandleCaptureCommand(StationMenu&, std::uint32_t command) override {
        calls.push_back("Command " + std::to_string(command));
    }
    void CloseSteps() override { calls.push_back("CloseSteps"); }
};

}  // namespace

// Drives the window through HandleCommand, menu actions and PeriodicTick, and reads the effect
// from the Station fields, the menu marks and the recorded device calls. Take returns the calls so
// far and empties the record, so a bare Take before a step discards what the set-up caused. Where
// a test builds its own window, the station and devices are declared first so that they outlive
// it.
class MainWindowTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The numbers fit together: the bar takes x 175 to 184 and the picture starts at 190, 5 pixels
    // further on. The picture ends at 350 of the client's 360 and at 130 of its 140, which leaves
    // a margin of 10 on the right and at the bottom.
    void layoutFollowsTheClientTable() {
        StartedStation s;
        MainWindow& w = *s.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("AFSK NBTV 60 lines"));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w.minimumSize() != w.maximumSize());  // sizable
        QCOMPARE(w.pos(), QPoint(10, 10));
        QCOMPARE(w.Client()->size(), QSize(360, 140));
        QCOMPARE(w.Client()->palette().color(QPalette::Window), QColor(192, 192, 192));
        QCOMPARE(w.LevelBar()->parentWidget(), w.Client());
        QCOMPARE(w.LevelBar()->geometry(), QRect(175, 10, 10, 120));
        QCOMPARE(w.LevelBar()->orientation(), Qt::Vertical);
        QCOMPARE(w.LevelBar()->minimum(), 0);
        QCOMPARE(w.LevelBar()->maximum(), 100);
        QCOMPARE(w.Picture()->parentWidget(), w.Client());
        QCOMPARE(w.Picture()->geometry(), QRect(190, 10, 160, 120));
        QVERIFY(w.Picture()->isVisible());

        // Resizing moves neither the level bar nor the picture.
        w.resize(500, 300);
        QCOMPARE(w.LevelBar()->geometry(), QRect(175, 10, 10, 120));
        QCOMPARE(w.Picture()->geometry(), QRect(190, 10, 160, 120));
    }

    void iconIsThirtyTwoSquareInSixteenOpaqueColours() {
        const QImage icon = StationIconImage();
        QCOMPARE(icon.size(), QSize(32, 32));
        // A set keeps each value once, so its size is the number of different colours among the
        // 1024 pixels.
        QSet<QRgb> colours;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                QCOMPARE(qAlpha(icon.pixel(x, y)), 255);
                colours.insert(icon.pixel(x, y));
            }
        QVERIFY(colours.size() <= 16);
        QCOMPARE(icon.pixel(0, 0), qRgb(255, 255, 255));  // white ground
        QVERIFY(!StationIcon().isNull());
    }

    // Texts, ids, order and nesting are compared as one list, so an entry added, moved or
    // renumbered in the table needs the same change here.
    void menuFollowsTheMenuTable() {
        UseScratchSettings();
        Station station;
        RecordingDevices devices;
        MainWindow w(station, devices);  // not yet created: the menu as the resource gives it
        QStringList shown;
        Describe(w.menuBar()->actions(), 0, shown);
        const QStringList expected = {
            "P &File",
            "  I Save &Picture... 105",
            "  I &Auto-save Pictures 106",
            "  I Auto-save &Every Frame 41048",
            "  -",
            "  I &Open Recording... 41049",
            "  I &Record Audio... 41050",
            "  -",
            "  I E&xit 104",
            "P &Options",
            "  I &Preview 131",
            "  I &Overlay 132",
            "  -",
            "  I Video &Format... 134",
            "  I Video &Source... 135",
            "  I Video &Display... 136",
            "  -",
            "  P TX_Port",
            "    I COM1 40009",
            "    I COM2 40010",
            "    I none 40011",
            "    -",
            "    I TX Time-out... 41010",
            "  I Grayscale Test Pic 40016",
            "  I RX Settings 40017",
            "  I RX-TX Control 40018",
            "  -",
            "  I TX 140",
            "  I RX 40015",
            "  -",
            "P &View",
            "  I Picture Size x&1 41040",
            "  I Picture Size x&2 41041",
            "  I Picture Size x&3 41042",
            "  -",
            "  I &Tuning Display 41043",
            "  I Picture &History 41047",
            "  I Preview &As Sent 41051",
            "P &Station",
            "  I &Settings... 41020",
            "P &Help",
            "  I &About... 191",
        };
        QCOMPARE(shown, expected);
        for (std::uint32_t id : AllIds()) {
            QVERIFY2(w.Menu().IsEnabled(id), qPrintable(QString::number(id)));
            // The marks before OnCreate: preview, no PTT port, receiving, and the picture at
            // single size. An item that starts out checked has to be added to this condition.
            const bool checked =
                id == CmdPreview || id == CmdPortNone || id == CmdRx || id == CmdPictureSize1;
            QCOMPARE(w.Menu().IsChecked(id), checked);
        }
    }

    // Four items are grayed but Preview stays enabled, so its mark has to be kept right by other
    // means: it is brought up to date when the popup opens.
    void withoutCaptureWindowTheVideoItemsAreGrayed() {
        StartedStation s;
        StationMenu& menu = s.window->Menu();
        for (std::uint32_t id : {CmdOverlay, CmdVideoFormat, CmdVideoSource, CmdVideoDisplay})
            QVERIFY(!menu.IsEnabled(id));
        QVERIFY(menu.IsEnabled(CmdPreview));
        // Opening the menu reads the (absent) capture window's state: no preview runs.
        QVERIFY(menu.IsChecked(CmdPreview));
        // Emitting the signal stands for opening the Options popup, so no popup has to appear on
        // screen.
        Q_EMIT menu.Popup(1)->aboutToShow();
        QVERIFY(!menu.IsChecked(CmdPreview));
        QVERIFY(!menu.IsChecked(CmdOverlay));
        // The capture commands do nothing without a capture window.
        for (std::uint32_t id : {131u, 132u, 134u, 135u, 136u, 150u, 153u})
            s.window->HandleCommand(id);
        // StartedStation hands over an empty call record, so a call found here would come from the
        // commands above.
        QVERIFY(s.devices.Take().empty());
    }

    // Follows the plugged-in steps through the window's life: creation, moving, menu use and
    // closing. The log is cleared after each phase, so each expected list covers one phase.
    void captureStepsArePluggedIn() {
        Station station;
        RecordingDevices devices;
        RecordingCaptureSteps capture;
        MainWindow w(station, devices);
        w.SetCaptureWindow(&capture);
        w.OnCreate();
        // The driver items are added before the capture state is refreshed, and MainWindowStored
        // comes last, once the handle is there. StartCapture goes to the devices' own record, so
        // its place among these four calls is not checked.
        QCOMPARE(capture.calls, (Calls{"CreationSteps", "Place", "Refresh", "MainWindowStored"}));
        QCOMPARE(devices.Take(), Calls{"StartCapture"});
        // With a capture window the video items are the capture steps' business.
        QVERIFY(w.Menu().IsEnabled(CmdVideoFormat));
        capture.calls.clear();

        w.show();
        w.move(50, 60);
        w.resize(400, 200);
        QCoreApplication::processEvents();
        // How many events show, move and resize cause depends on the platform, so the test asks
        // for at least one call and for nothing but Place.
        QVERIFY(!capture.calls.empty());
        for (const std::string& call : capture.calls)
            QCOMPARE(call, std::string("Place"));
        capture.calls.clear();

        Q_EMIT w.Menu().Popup(OptionsPopupIndex)->aboutToShow();
        for (std::uint32_t id : {131u, 132u, 134u, 135u, 136u})
            w.HandleCommand(id);
        w.Menu().Find(CmdDriverFirst)->trigger();
        QAction* other = w.Menu().Find(CmdDriverFirst + 1);
        QVERIFY(other != nullptr);
        // This item was put straight into the popup, so the choice is announced by QMenu's
        // triggered signal and must still arrive as Command 151.
        Q_EMIT w.Menu().Popup(OptionsPopupIndex)->triggered(other);  // chosen from the menu
        // 0x10000 + 150 is 65686, not a driver id. It must be dropped: the expected list holds
        // Command 150 once, from the trigger above.
        w.HandleCommand(0x10000u | 150u);
        QCOMPARE(capture.calls,
                 (Calls{"MenuOpening", "Command 131", "Command 132", "Command 134", "Command 135",
                        "Command 136", "Command 150", "Command 151"}));
        capture.calls.clear();

        w.close();
        QCOMPARE(capture.calls, Calls{"CloseSteps"});
        QCOMPARE(devices.Take(), Calls{"StopCapture"});
    }

    void startUpStartsTheTickAndSoundCapture() {
        Station station;
        RecordingDevices devices;
        // Built by hand instead of through StartedStation, so that the state before OnCreate can
        // be seen.
        MainWindow w(station, devices);
        QVERIFY(!w.HandleStored());
        w.OnCreate();
        QVERIFY(w.HandleStored());
        QCOMPARE(devices.calls, Calls{"StartCapture"});
        QCOMPARE(station.CaptureStopped, 0);
        QVERIFY(w.Tick().isActive());
        // In milliseconds: two ticks a second.
        QCOMPARE(w.Tick().interval(), 500);
    }

    void startUpWithoutSoundCaptureShowsTheBoxAndRunsOn() {
        // Declared before the station, so that it is already watching when start-up shows the
        // error box.
        ModalWatcher watcher;
        // The argument makes StartCapture fail. For capture a non-zero result is the failure,
        // while StartTransmitter and OpenPttPort report failure with 0.
        StartedStation s(1);
        QCOMPARE(watcher.boxes, std::vector<std::string>{"error: could not start recording"});
        QCOMPARE(watcher.details, std::vector<std::string>{"no sound input"});
        QCOMPARE(s.station.CaptureStopped, 1);
        QCOMPARE(s.station.RxEnabled, 1);
        QVERIFY(s.window->Menu().IsChecked(CmdRx));
        s.window->PeriodicTick();
        QVERIFY(s.devices.Take().empty());  // no drain
    }

    // TX on and off with each port, and with a start or a port that fails.
    void transmitCommand_data() {
        QTest::addColumn<std::uint32_t>("port");
        // For both results 1 is success and 0 is failure.
        QTest::addColumn<int>("startResult");
        QTest::addColumn<int>("portResult");
        QTest::addColumn<Calls>("onCalls");
        QTest::addColumn<int>("txActive");
        QTest::addColumn<std::vector<std::string>>("boxes");
        QTest::addColumn<Calls>("offCalls");

        // PTT is released before the sound stops, and the port is closed last, even when no port
        // was chosen.
        const Calls off{"SetPtt 0", "StopTransmitter", "OpenPttPort close"};
        QTest::newRow("none") << CmdPortNone << 1 << 1 << Calls{"StartTransmitter", "SetPtt 1"} << 1
                              << std::vector<std::string>{} << off;
        QTest::newRow("COM1") << CmdPortCom1 << 1 << 1
                              << Calls{"StartTransmitter", "OpenPttPort COM1:", "SetPtt 1"} << 1
                              << std::vector<std::string>{} << off;
        QTest::newRow("COM2") << CmdPortCom2 << 1 << 1
                              << Calls{"StartTransmitter", "OpenPttPort COM2:", "SetPtt 1"} << 1
                              << std::vector<std::string>{} << off;
        // A port that does not open does not prevent the transmission: SetPtt 1 is still called
        // and TxActive becomes 1, while the box tells the user that PTT is missing.
        QTest::newRow("busy port")
            << CmdPortCom1 << 1 << 0 << Calls{"StartTransmitter", "OpenPttPort COM1:", "SetPtt 1"}
            << 1
            << std::vector<std::string>{
                   "error: could not open the PTT port COM1: (no such port); transmitting "
                   "without PTT"}
            << off;
        // A failed start ends the attempt before the port is opened, and TX stays off. The second
        // CmdTx is therefore another start and not a stop, which is why its list holds
        // StartTransmitter again.
        QTest::newRow("sound fails")
            << CmdPortCom1 << 0 << 1 << Calls{"StartTransmitter"} << 0
            << std::vector<std::string>{"error: dsinit failed"} << Calls{"StartTransmitter"};
    }
    void transmitCommand() {
        QFETCH(std::uint32_t, port);
        QFETCH(int, startResult);
        QFETCH(int, portResult);
        QFETCH(Calls, onCalls);
        QFETCH(int, txActive);
        QFETCH(std::vector<std::string>, boxes);
        QFETCH(Calls, offCalls);

        ModalWatcher watcher;
        StartedStation s;
        StationMenu& menu = s.window->Menu();
        s.window->HandleCommand(port);
        // Drops the SetPtt 0 and OpenPttPort close that choosing a port causes.
        s.devices.Take();
        s.devices.startTransmitterResult = startResult;
        s.devices.openPortResult = portResult;

        s.window->HandleCommand(CmdTx);
        QCOMPARE(s.devices.Take(), onCalls);
        QCOMPARE(watcher.boxes, boxes);
        QCOMPARE(s.station.TxActive, txActive);
        QCOMPARE(menu.IsChecked(CmdTx), txActive == 1);
        // While transmitting the three port items are grayed, but the chosen one keeps its mark;
        // after a failed start they stay enabled.
        for (std::uint32_t id : {CmdPortCom1, CmdPortCom2, CmdPortNone}) {
            QCOMPARE(menu.IsEnabled(id), txActive == 0);
            QCOMPARE(menu.IsChecked(id), id == port);
        }

        // Off again (or, after a failed start, a second try).
        s.devices.startTransmitterResult = 0;
        // The 0 set above matters to the row whose first start failed. The other rows are on air
        // here, so this command switches them off without asking for a start.
        s.window->HandleCommand(CmdTx);
        QCOMPARE(s.devices.Take(), offCalls);
        QCOMPARE(s.station.TxActive, 0);
        QVERIFY(!menu.IsChecked(CmdTx));
        for (std::uint32_t id : {CmdPortCom1, CmdPortCom2, CmdPortNone})
            QVERIFY(menu.IsEnabled(id));
    }

    void choosingAPortMovesTheMarkOnly() {
        StartedStation s;
        StationMenu& menu = s.window->Menu();
        const std::uint32_t ports[] = {CmdPortCom1, CmdPortCom2, CmdPortNone};
        const int values[] = {TxPortCom1, TxPortCom2, TxPortNone};
        // The second round shows that the effect is the same for a port that was chosen before.
        for (int twice = 0; twice < 2; ++twice) {
            for (int k = 0; k < 3; ++k) {
                s.window->HandleCommand(ports[k]);
                // Choosing drops PTT and closes the port but opens nothing; the port is opened
                // when TX goes on, as the rows of transmitCommand show.
                QCOMPARE(s.devices.Take(), (Calls{"SetPtt 0", "OpenPttPort close"}));
                QCOMPARE(s.station.TxPort, values[k]);
                // The three items behave as a radio group: for k = 1, COM2 is checked and both
                // COM1 and none are not.
                for (int j = 0; j < 3; ++j)
                    QCOMPARE(menu.IsChecked(ports[j]), j == k);
            }
        }
        // Through the menu item itself: choosing the checked item keeps its mark.
        menu.Find(CmdPortNone)->trigger();
        // The loop ended on none, so this item was already checked. Qt flips the mark of a
        // checkable action when it is triggered, so the command must set the mark and not rely on
        // the flip.
        QVERIFY(menu.IsChecked(CmdPortNone));
        QVERIFY(!menu.IsChecked(CmdPortCom1));
    }

    void aPortCommandWhileTransmittingIsIgnored() {
        StartedStation s;
        s.window->HandleCommand(CmdTx);
        s.devices.Take();
        // The port items are grayed now, so this stands for a command that arrives by another way.
        // Handling it would drop PTT and close the port in the middle of a transmission.
        s.window->HandleCommand(CmdPortCom1);
        QVERIFY(s.devices.Take().empty());
        QCOMPARE(s.station.TxActive, 1);
        QCOMPARE(s.station.TxPort, TxPortNone);
    }

    // RxEnabled is what the user wants and CaptureStopped is what the device does. As pairs the
    // states are receiving (1, 0), off (0, 1) and wanted but not running (1, 1). The menu mark
    // follows RxEnabled, so it stays on in the third state.
    void receiveCommandWalksTheThreeStates() {
        ModalWatcher watcher;
        StartedStation s;
        StationMenu& menu = s.window->Menu();
        // Receiving -> off.
        s.window->HandleCommand(CmdRx);
        QCOMPARE(s.devices.Take(), Calls{"StopCapture"});
        QCOMPARE(s.station.RxEnabled, 0);
        QCOMPARE(s.station.CaptureStopped, 1);
        QVERIFY(!menu.IsChecked(CmdRx));
        // Off -> on, failing: the box, RX checked, capture not running.
        s.devices.startCaptureResult = 1;
        s.window->HandleCommand(CmdRx);
        QCOMPARE(s.devices.Take(), Calls{"StartCapture"});
        QCOMPARE(watcher.boxes, std::vector<std::string>{"error: could not start recording"});
        QCOMPARE(s.station.RxEnabled, 1);
        QCOMPARE(s.station.CaptureStopped, 1);
        QVERIFY(menu.IsChecked(CmdRx));
        // Off again: capture was not running, so no StopCapture.
        s.window->HandleCommand(CmdRx);
        QVERIFY(s.devices.Take().empty());
        QCOMPARE(s.station.CaptureStopped, 1);
        // On, succeeding.
        s.devices.startCaptureResult = 0;
        s.window->HandleCommand(CmdRx);
        QCOMPARE(s.devices.Take(), Calls{"StartCapture"});
        QCOMPARE(s.station.CaptureStopped, 0);
        QVERIFY(menu.IsChecked(CmdRx));
    }

    void testPictureFlagAndMarkAgree() {
        StartedStation s;
        // From 0 the flag goes 1, 0, 1, 0. Going through the action and not HandleCommand would
        // also show a mark that Qt and the command each flip, since it would then disagree with
        // the flag.
        for (int k = 1; k <= 4; ++k) {
            s.window->Menu().Find(CmdTestPicture)->trigger();
            QCOMPARE(s.station.TestPicture.load(), k % 2);
            QCOMPARE(s.window->Menu().IsChecked(CmdTestPicture), k % 2 == 1);
        }
    }

    void unknownCommandsDoNothing() {
        StartedStation s;
        // 103 and 139 lie just below the ids of Exit and TX, and 154 just above the last driver
        // command tried elsewhere. The last three carry a real id in the low 16 bits with higher
        // bits set: a handler that looked at the low word alone would switch TX on, stop receiving
        // or close the window, and the checks below would fail.
        for (std::uint32_t command : {0u, 103u, 139u, 154u, 40012u, 0x10000u | CmdTx,
                                      0x10000u | CmdRx, 0xFFFF0000u | CmdExit}) {
            s.window->HandleCommand(command);
        }
        QVERIFY(s.devices.Take().empty());
        QCOMPARE(s.station.TxActive, 0);
        QCOMPARE(s.station.RxEnabled, 1);
        QVERIFY(!s.window->Destroyed());
    }

    void levelBar_data() {
        QTest::addColumn<float>("peak");
        QTest::addColumn<int>("level");
        QTest::addColumn<std::uint32_t>("colour");
        QTest::addColumn<int>("value");
        // The level is cut towards zero, not rounded: 79.9 gives 79 and is still good, and -3.5
        // gives -3. Good runs from 41 to 79. The bar's value is held to 0..100, while InputLevel
        // keeps the -3 or 127.
        QTest::newRow("40") << 40.5f << 40 << LevelBad << 40;
        QTest::newRow("41") << 41.0f << 41 << LevelGood << 41;
        QTest::newRow("79") << 79.9f << 79 << LevelGood << 79;
        QTest::newRow("80") << 80.0f << 80 << LevelBad << 80;
        QTest::newRow("negative") << -3.5f << -3 << LevelBad << 0;
        QTest::newRow("over 100") << 127.0f << 127 << LevelBad << 100;
    }
    void levelBar() {
        QFETCH(float, peak);
        QFETCH(int, level);
        QFETCH(std::uint32_t, colour);
        QFETCH(int, value);
        StartedStation s;
        SetLevel(s.station, peak, 0.0f);
        s.window->PeriodicTick();
        QCOMPARE(s.station.InputLevel, level);
        QCOMPARE(s.window->ShownLevelColour(), colour);
        QCOMPARE(s.window->LevelBar()->value(), value);

        // What the bar shows: the chunk's colour near the bottom, or none when empty.
        const QImage bar = s.window->LevelBar()->grab().toImage();
        // In the middle of the width and close to the bottom, where the chunk begins: the bar is
        // 120 pixels high, so a value of 40 fills about 48 of them and covers this point.
        const QColor bottom = bar.pixelColor(bar.width() / 2, bar.height() - 3);
        // The negative row, with its value of 0, is the one that takes the other branch.
        if (value > 5) {
            QCOMPARE(bottom, ColourFromColorRef(colour));
        } else {
            QVERIFY(bottom != ColourFromColorRef(colour));
        }
    }

    // A fault found by the tick while transmitting and receiving: the transmitter goes off (PTT
    // first) or capture stops, and the box says why.
    void faultsWhileRunning_data() {
        QTest::addColumn<QString>("transmitterFault");
        QTest::addColumn<QString>("pttFault");
        QTest::addColumn<int>("timeoutSeconds");
        QTest::addColumn<QString>("captureFault");
        QTest::addColumn<Calls>("calls");
        QTest::addColumn<std::vector<std::string>>("boxes");

        // The tick drains the sound already captured before it acts on a fault, then switches TX
        // off in the same order as the menu command does.
        const Calls txOff{"DrainCapture", "SetPtt 0", "StopTransmitter", "OpenPttPort close"};
        QTest::newRow("sound output lost")
            << "the sound output stopped"
            << "" << 0 << "" << txOff
            << std::vector<std::string>{"error: TX stopped: the sound output stopped"};
        QTest::newRow("PTT port lost")
            << ""
            << "/dev/ttyUSB0: the port hung up" << 0 << "" << txOff
            << std::vector<std::string>{"error: TX stopped: /dev/ttyUSB0: the port hung up"};
        // A time-out of 0 seconds means none: the "all well" row has 0 and stays on air.
        QTest::newRow("time-out") << ""
                                  << "" << 1 << "" << txOff
                                  << std::vector<std::string>{
                                         "error: TX stopped: TX time-out after 1 s"};
        // Losing the input leaves the transmitter alone: no SetPtt or StopTransmitter is in the
        // list, and TxActive stays 1.
        QTest::newRow("sound input lost")
            << ""
            << "" << 0 << "the sound input stopped" << Calls{"DrainCapture", "StopCapture"}
            << std::vector<std::string>{"error: receiving stopped: the sound input stopped"};
        QTest::newRow("all well") << ""
                                  << "" << 0 << "" << Calls{"DrainCapture"}
                                  << std::vector<std::string>{};
    }
    void faultsWhileRunning() {
        QFETCH(QString, transmitterFault);
        QFETCH(QString, pttFault);
        QFETCH(int, timeoutSeconds);
        QFETCH(QString, captureFault);
        QFETCH(Calls, calls);
        QFETCH(std::vector<std::string>, boxes);

        ModalWatcher watcher;
        StartedStation s;
        s.station.TxTimeoutSeconds = timeoutSeconds;
        s.window->HandleCommand(CmdPortCom1);
        s.window->HandleCommand(CmdTx);
        s.devices.Take();
        // The faults are set after TX is on and the record is emptied, so it is the tick that
        // finds them and not the start.
        s.devices.transmitterFault = transmitterFault.toStdString();
        s.devices.pttFault = pttFault.toStdString();
        s.devices.captureFault = captureFault.toStdString();
        SetLevel(s.station, 60.0f, 0.0f);
        // Real time has to pass: for 1 second the test waits 1100 ms, so the limit is surely over
        // when the tick looks.
        if (timeoutSeconds > 0)
            QTest::qWait(timeoutSeconds * 1000 + 100);
        s.window->PeriodicTick();
        QCOMPARE(s.devices.Take(), calls);
        // Shown in boxes that nothing waits on: the tick went on past them.
        QVERIFY(watcher.boxes.empty());
        QCOMPARE(NoticesOf(*s.window), boxes);

        // The length of the list tells the rows apart: stopping TX makes four calls, a lost input
        // two and no fault one. A row with a new sequence has to keep to this or bring its own
        // column.
        const bool txStopped = calls.size() > 2;
        QCOMPARE(s.station.TxActive, txStopped ? 0 : 1);
        QCOMPARE(s.window->Menu().IsChecked(CmdTx), !txStopped);
        QCOMPARE(s.window->Menu().IsEnabled(CmdPortCom1), txStopped);
        // Receiving stays wanted; lost capture shows no level, and is not drained again.
        QVERIFY(s.window->Menu().IsChecked(CmdRx));
        QCOMPARE(s.station.RxEnabled, 1);
        const bool captureLost = !captureFault.isEmpty();
        QCOMPARE(s.station.CaptureStopped, captureLost ? 1 : 0);
        s.window->PeriodicTick();
        // The tracker was set to 60 in each row, so a 0 here comes from the lost capture and not
        // from the sound.
        QCOMPARE(s.window->LevelBar()->value(), captureLost ? 0 : 60);
        s.devices.Take();
        // Switching RX off and on starts capture afresh.
        s.devices.captureFault.clear();
        // The first command takes RX off and the second puts it on; one alone would leave
        // receiving off, since RX was still checked.
        s.window->HandleCommand(CmdRx);
        s.window->HandleCommand(CmdRx);
        s.window->PeriodicTick();
        QCOMPARE(s.window->LevelBar()->value(), 60);
    }

    void underrunsAreReportedWhenTxGoesOff() {
        ModalWatcher watcher;
        StartedStation s;
        s.window->HandleCommand(CmdTx);
        s.window->HandleCommand(CmdTx);
        QVERIFY(watcher.boxes.empty());
        // The first transmission ended with a count of 0 and left no notice. This count stands
        // through the second one and is reported when TX goes off.
        s.devices.underruns = 3;
        s.window->HandleCommand(CmdTx);
        s.window->HandleCommand(CmdTx);
        QVERIFY(watcher.boxes.empty());
        // The report is a notice in the window and not a modal box, so nothing has to be answered
        // before the station goes on.
        QCOMPARE(NoticesOf(*s.window),
                 (std::vector<std::string>{"warning: the sound output ran dry 3 times during the "
                                           "transmission: the picture had gaps on air"}));
    }

    void lostReceivedSoundIsSaidOnceACaptureRun() {
        StartedStation s;
        s.window->PeriodicTick();
        // The count is a running total for the capture. The notice is made at 2; the rise to 5
        // adds none, so the text still says 2 times.
        s.devices.overruns = 2;
        s.window->PeriodicTick();
        s.devices.overruns = 5;
        s.window->PeriodicTick();
        QCOMPARE(NoticesOf(*s.window),
                 std::vector<std::string>{"warning: the received sound had gaps: the input was not "
                                          "read in time (2 times so far)"});
        s.devices.overruns = 0;  // capture started again
        s.window->PeriodicTick();
        // 1 is less than the 2 already reported and yet gives a second notice: the report is made
        // once for each run, not for each new highest count.
        s.devices.overruns = 1;
        s.window->PeriodicTick();
        QCOMPARE(s.window->Notices().size(), qsizetype{2});
    }

    void tickDrainsOnlyWhileCaptureRuns() {
        StartedStation s;
        s.window->PeriodicTick();
        QCOMPARE(s.devices.Take(), Calls{"DrainCapture"});
        QCOMPARE(s.station.receiver.picture.RepaintDue, 1);
        // Cleared by hand, so that the 1 seen after the next tick must have been set by that tick,
        // which runs without a drain.
        s.station.receiver.picture.RepaintDue = 0;
        s.window->HandleCommand(CmdRx);
        s.devices.Take();
        // Set after RX went off: the tick still works out the level, although it no longer drains.
        SetLevel(s.station, 60.0f, 0.0f);
        s.window->PeriodicTick();
        QVERIFY(s.devices.Take().empty());
        QCOMPARE(s.station.receiver.picture.RepaintDue, 1);
        QCOMPARE(s.station.InputLevel, 60);  // the tracker's last values
    }

    void closeReleasesEverything() {
        StartedStation s;
        s.window->HandleCommand(CmdPortCom2);
        s.window->HandleCommand(CmdTx);
        // The timer has to be running here, or the check that closing stops it would prove
        // nothing.
        s.window->Tick().start();
        s.devices.Take();
        s.window->close();
        // Closing on air does what switching TX off does and then stops capture, so PTT is
        // released first and the transmitter is not left keyed.
        QCOMPARE(s.devices.Take(),
                 (Calls{"SetPtt 0", "StopTransmitter", "OpenPttPort close", "StopCapture"}));
        QCOMPARE(s.station.TxActive, 0);
        QVERIFY(!s.window->Tick().isActive());
        QVERIFY(s.destroyedCalled);
        QVERIFY(!s.window->isVisible());
        // Closing leaves the window object in place; this runs its destructor after everything has
        // been released.
        s.window.reset();
        QVERIFY(s.devices.Take().empty());  // nothing released twice
    }

    void closeWithoutCaptureRunningDoesNotStopIt() {
        ModalWatcher watcher;
        // Capture fails at start-up and TX is never switched on, so closing finds nothing to
        // release and the record stays empty.
        StartedStation s(1);
        s.window->close();
        QVERIFY(s.devices.Take().empty());
        QVERIFY(s.destroyedCalled);
    }

    void exitReleasesEverything() {
        StartedStation s;
        s.window->HandleCommand(CmdTx);
        s.devices.Take();
        s.window->Menu().Find(CmdExit)->trigger();
        // The same calls as closing the window on air. No port was chosen here, and the port is
        // closed all the same.
        QCOMPARE(s.devices.Take(),
                 (Calls{"SetPtt 0", "StopTransmitter", "OpenPttPort close", "StopCapture"}));
        QVERIFY(s.destroyedCalled);
        QVERIFY(!s.window->Tick().isActive());
    }
};

// Creates a QApplication, which the tests need because they show widgets and grab their pixels.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
