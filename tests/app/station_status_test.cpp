// SPDX-License-Identifier: GPL-3.0-or-later
// The station window on air: the status bar's on-air mark with its countdown, Esc dropping TX
// and PTT, the shortcuts of the added items, the level bar's advice, and the signal-quality line
// of both receivers, which clears when the signal ends.
#include <QLabel>
#include <QTest>
#include <random>

#include "app/level_bar.h"
#include "app/on_air_indicator.h"
#include "app/picture_window.h"
#include "app/receiver_switch.h"
#include "app/signal_quality.h"
#include "resources/nimbrel_menu.h"
#include "test_support.h"

using namespace nimbrel;
using namespace nimbrel::test;
using Calls = std::vector<std::string>;

namespace {

// Receiving goes on after the signal: two seconds of weak noise through the receive chain.
void FeedNoise(Station& station, int seconds) {
    // The fixed seed gives the same noise on every run, so a test that passes once does not fail
    // later on an unlucky draw.
    std::mt19937 rng(3);
    std::normal_distribution<double> d(128.0, 8.0);
    // The chain takes one unsigned byte per sample at 11025 samples a second, so two seconds make
    // 22050 bytes. Silence is 128, and a deviation of 8 stays weak against the full range.
    std::vector<std::uint8_t> noise(static_cast<std::size_t>(seconds) * 11025);
    // The clamp comes before the cast because converting a double outside 0 to 255 to a byte is
    // undefined.
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(std::clamp(d(rng), 0.0, 255.0));
    ProcessBytes(station.receiver, noise.data(), noise.size());
}

}  // namespace

// Slots ending in _data fill the table for the slot of the same name, which Qt Test then runs once
// per row. Tests that need a window build their own StartedStation and drive it by menu commands,
// keys and ticks, then read the widgets and the recorded device calls.
class StationStatusTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Elapsed time is in milliseconds, the time-out in seconds. 65400 ms counts as 65 s, which
    // leaves 600 - 65 = 535 s, shown as 8:55. Past the limit the remainder stays at 0:00, and a
    // time-out of 0 drops the countdown altogether.
    void onAirText_data() {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64{0} << 600
                               << QStringLiteral("ON AIR 00:00 \u00b7 10:00 left");
        QTest::newRow("65 s") << qint64{65'400} << 600
                              << QStringLiteral("ON AIR 01:05 \u00b7 8:55 left");
        QTest::newRow("last second")
            << qint64{599'200} << 600 << QStringLiteral("ON AIR 09:59 \u00b7 0:01 left");
        QTest::newRow("past it") << qint64{601'000} << 600
                                 << QStringLiteral("ON AIR 10:01 \u00b7 0:00 left");
        QTest::newRow("no time-out") << qint64{3'725'000} << 0 << QStringLiteral("ON AIR 1:02:05");
    }
    void onAirText() {
        QFETCH(qint64, elapsedMs);
        QFETCH(int, timeout);
        QFETCH(QString, text);
        QCOMPARE(OnAirText(elapsedMs, timeout), text);
    }

    // The mark shows from TX on to TX off, whichever way TX goes off; Esc drops PTT first.
    void escapeDropsTransmitterAndPtt() {
        ModalWatcher watcher;
        StartedStation s;
        // The port is chosen before TX starts, so that switching off has a PTT line to drop and a
        // port to close.
        s.station.TxPort = TxPortCom1;
        OnAirIndicator* mark = s.window->OnAir();
        QVERIFY(!mark->isVisible());
        s.window->HandleCommand(CmdTx);
        s.window->ShowStationStatus();
        QVERIFY(mark->isVisible());
        // Only the tens of seconds are fixed, so a slow machine may take up to nine seconds to get
        // here.
        QVERIFY2(mark->text().startsWith(QStringLiteral("ON AIR 00:0")), qPrintable(mark->text()));
        // The countdown is there only with a time-out other than 0, so this also shows that the
        // station starts with one.
        QVERIFY(mark->text().endsWith(QStringLiteral(" left")));
        QCOMPARE(mark->palette().color(QPalette::Window).red() > 150, true);
        // Take empties the record, so the next one holds nothing but the calls the Esc key causes.
        s.devices.Take();

        // From the picture window, which has no business with the key.
        s.window->activateWindow();
        s.window->Picture()->setFocus();
        QTest::keyClick(s.window.get(), Qt::Key_Escape);
        // The order matters: PTT drops while the transmitter still runs, and the port closes last.
        QCOMPARE(s.devices.Take(), (Calls{"SetPtt 0", "StopTransmitter", "OpenPttPort close"}));
        QCOMPARE(s.station.TxActive, 0);
        QVERIFY(!s.window->Menu().IsChecked(CmdTx));
        QVERIFY(s.window->Menu().IsEnabled(CmdPortCom1));
        QVERIFY(!mark->isVisible());

        // With TX off the key does nothing.
        QTest::keyClick(s.window.get(), Qt::Key_Escape);
        QVERIFY(s.devices.Take().empty());

        // The time-out stops TX from the tick: the mark goes with it.
        s.station.TxTimeoutSeconds = 1;
        s.window->HandleCommand(CmdTx);
        s.window->ShowStationStatus();
        QVERIFY(mark->isVisible());
        // The time-out runs on real time, so the wait passes the one second by 100 ms before the
        // tick looks at it.
        QTest::qWait(1100);
        s.window->PeriodicTick();
        QCOMPARE(s.station.TxActive, 0);
        // Retried while events run, whereas after Esc the mark has to be gone at once.
        QTRY_VERIFY(!mark->isVisible());
    }

    void addedItemsHaveShortcuts() {
        StartedStation s;
        QCOMPARE(s.window->Menu().Find(CmdSavePicture)->shortcut(),
                 QKeySequence(QKeySequence::Save));
        // Qt delivers a window's shortcuts only while that window is active.
        s.window->activateWindow();
        QTest::keyClick(s.window.get(), Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(s.window->Picture()->Scale(), 2);
        QVERIFY(s.window->Menu().IsChecked(CmdPictureSize2));
        // The specified items keep none.
        for (const MenuEntry& entry : NimbrelMenu) {
            if (entry.kind != MenuEntryKind::Item)
                continue;
            const bool added =
                std::any_of(std::begin(AddedShortcuts), std::end(AddedShortcuts),
                            [&](const AddedShortcut& a) { return a.id == entry.id; });
            // Comparing the two flags checks both directions: an added item without a shortcut
            // fails, and so does a specified item that has gained one.
            QCOMPARE(s.window->Menu().Find(entry.id)->shortcut().isEmpty(), !added);
        }
    }

    // The rows sit on both sides of each limit: 40 still asks for more and 41 is good, 79 is good
    // and 80 asks for less. The two ends, 0 and 100, have words of their own.
    void levelAdvice_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("says");
        QTest::newRow("none") << 0 << QStringLiteral("no input");
        QTest::newRow("40") << 40 << QStringLiteral("raise the radio's audio");
        QTest::newRow("41") << 41 << QStringLiteral("good");
        QTest::newRow("79") << 79 << QStringLiteral("good");
        QTest::newRow("80") << 80 << QStringLiteral("lower the radio's audio");
        QTest::newRow("full") << 100 << QStringLiteral("overloaded");
    }
    void levelAdvice() {
        QFETCH(int, level);
        QFETCH(QString, says);
        const QString advice = LevelAdvice(level);
        QVERIFY2(advice.startsWith(QStringLiteral("Input level %1: ").arg(level)) &&
                     advice.contains(says),
                 qPrintable(advice));
        // The bar keeps its specified colours under the scale.
        StartedStation s;
        // The cast gives null for a bar of any other class.
        QVERIFY(dynamic_cast<InputLevelBar*>(s.window->LevelBar()) != nullptr);
    }

    void signalQualityOfTheExactReceiver() {
        StartedStation s;
        QCOMPARE(s.window->SignalQuality()->text(), QStringLiteral("exact: no signal"));
        // Loopback is set before TX starts, so the receiver can lock on the station's own test
        // picture.
        s.devices.loopback = true;
        s.window->HandleCommand(CmdTestPicture);
        s.window->HandleCommand(CmdTx);
        for (int tick = 0; tick < 12; ++tick)
            s.window->PeriodicTick();
        // The line is brought up to date by this call, so it comes after the ticks and before the
        // text is read. Two of the eight frames pass before the first whole one, which leaves 6.
        s.window->ShowStationStatus();
        // 12 ticks hold 8 frames; the first whole one begins at the third vertical sync.
        QCOMPARE(s.window->SignalQuality()->text(), QStringLiteral("exact: locked, 6 frames"));
        s.window->HandleCommand(CmdTx);
        // The noise goes straight into the receive chain without a tick, so the receiver itself
        // has to notice that the signal ended.
        FeedNoise(s.station, 2);
        s.window->ShowStationStatus();
        QCOMPARE(s.window->SignalQuality()->text(), QStringLiteral("exact: no signal"));
    }

    void signalQualityOfTheRobustReceiver() {
        robust::Status status;
        QCOMPARE(RobustQualityText(status), QStringLiteral("robust: searching"));
        status.locked = true;
        status.snrDb = 14.4;
        // The advice is the correction, not the error: the sign turns round and the value goes to
        // the nearest ten, so 118 Hz too high reads as -120 Hz.
        status.tuningHz = 118.0;
        QCOMPARE(RobustQualityText(status),
                 QStringLiteral("robust: locked, SNR 14 dB, tune -120 Hz, clock measuring"));
        status.clockPpm = -35.2;
        // The clock figure appears only once this flag is set; until then the line says that it is
        // measuring.
        status.clockMeasured = true;
        QCOMPARE(RobustQualityText(status),
                 QStringLiteral("robust: locked, SNR 14 dB, tune -120 Hz, clock -35 ppm"));
        QCOMPARE(TuneAdvice(-3.0), QStringLiteral("tuned"));
        QCOMPARE(TuneAdvice(-44.0), QStringLiteral("tune +40 Hz"));

        StartedStation s;
        s.window->HandleCommand(CmdRobustReceiver);
        s.devices.loopback = true;
        s.window->HandleCommand(CmdTestPicture);
        s.window->HandleCommand(CmdTx);
        for (int tick = 0; tick < 10; ++tick)
            s.window->PeriodicTick();
        s.window->ShowStationStatus();
        const QString locked = s.window->SignalQuality()->text();
        // The measured SNR is not fixed here, so only the words around it are compared.
        QVERIFY2(locked.startsWith(QStringLiteral("robust: locked, SNR ")) &&
                     locked.contains(QStringLiteral("tuned")),
                 qPrintable(locked));
        s.window->HandleCommand(CmdTx);
        // This receiver is given eight seconds of noise, 88200 bytes, before it has to be
        // searching again.
        FeedNoise(s.station, 8);
        s.window->ShowStationStatus();
        QCOMPARE(s.window->SignalQuality()->text(), QStringLiteral("robust: searching"));
    }
};

// Makes main with a QApplication around the tests. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(StationStatusTest)
#include "station_status_test.moc"
