// SPDX-License-Identifier: GPL-3.0-or-later
// The history of received pictures and auto-save by scene: pictures kept through a fade and TX
// off, a new entry for a new transmission, one file a scene (every frame on request) under a UTC
// name, and the strip's limit, large view and copy.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <random>

#include "app/picture_history.h"
#include "app/picture_window.h"
#include "resources/nimbrel_menu.h"
#include "test_support.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

void FeedNoise(Station& station, int seconds) {
    std::mt19937 rng(7);
    std::normal_distribution<double> d(128.0, 30.0);
    std::vector<std::uint8_t> noise(static_cast<std::size_t>(seconds) * 11025);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(std::clamp(d(rng), 0.0, 255.0));
    ProcessBytes(station.receiver, noise.data(), noise.size());
}

void Ticks(MainWindow& window, int count) {
    for (int tick = 0; tick < count; ++tick)
        window.PeriodicTick();
}

RxPictureBytesArray Grey(std::uint8_t level) {
    RxPictureBytesArray picture;
    picture.fill(level);
    return picture;
}

}  // namespace

class PictureHistoryTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void historyKeepsPicturesThroughAFadeAndTxOff() {
        StartedStation s;
        PictureHistory* history = s.window->History();
        QVERIFY(history != nullptr && !history->isVisible());
        s.window->HandleCommand(CmdPictureHistory);
        QVERIFY(history->isVisible());
        QVERIFY(s.window->Client()->rect().contains(history->geometry()));
        QVERIFY(!history->geometry().intersects(s.window->Picture()->geometry()));

        s.devices.loopback = true;
        s.window->HandleCommand(CmdTestPicture);
        s.window->HandleCommand(CmdTx);
        Ticks(*s.window, 12);
        const int kept = history->Count();
        QVERIFY(kept >= 1);
        const HistoryEntry newest = history->Entry(kept - 1);
        QCOMPARE(newest.utc.timeSpec(), Qt::UTC);
        QVERIFY2(newest.quality.startsWith(QStringLiteral("exact: locked")),
                 qPrintable(newest.quality));
        // A still scene: the newest entry took the later pictures.
        QVERIFY(newest.pictures >= 2);
        QVERIFY(history->item(kept - 1)->toolTip().contains(QStringLiteral(" UTC, exact: locked")));

        // TX off and noise where the signal was: the history stays as it was.
        s.window->HandleCommand(CmdTx);
        FeedNoise(s.station, 4);
        Ticks(*s.window, 4);
        QCOMPARE(history->Count(), kept);
        QVERIFY(history->Entry(kept - 1).picture == newest.picture);

        // The next transmission of the same picture is an entry of its own.
        s.window->HandleCommand(CmdTx);
        Ticks(*s.window, 12);
        QVERIFY(history->Count() > kept);
        QVERIFY(history->Entry(kept).utc >= newest.utc);
    }

    void autoSaveKeepsOnePictureAScene() {
        QTemporaryDir dir;
        ModalWatcher watcher;
        StartedStation s;
        AutoSaver& saver = s.window->PictureSaver();
        saver.SetFolder(dir.path());
        s.window->HandleCommand(CmdAutoSave);
        QVERIFY(!s.window->Menu().IsChecked(CmdAutoSaveEveryFrame));
        // What the camera would send once the test picture is off: grey, a bright block.
        TxPicture camera;
        camera.fill(110);
        for (int y = 20; y < 40; ++y)
            std::fill_n(camera.begin() + y * TxPictureWidth + 30, 20, 230);
        StoreTxPicture(s.station.txFrameStore, camera.data(), camera.size());
        s.devices.loopback = true;
        s.window->HandleCommand(CmdTestPicture);
        s.window->HandleCommand(CmdTx);
        Ticks(*s.window, 12);
        // Six whole frames of one scene (the first ones while the receiver lines up).
        const int still = saver.SavedCount();
        QVERIFY2(still >= 1 && still <= 3, qPrintable(QString::number(still)));
        Ticks(*s.window, 12);
        QCOMPARE(saver.SavedCount(), still);

        // The scene changes: the camera's picture in place of the test picture.
        s.window->HandleCommand(CmdTestPicture);
        Ticks(*s.window, 12);
        QVERIFY(saver.SavedCount() > still);
        const int changed = saver.SavedCount();
        Ticks(*s.window, 12);
        QCOMPARE(saver.SavedCount(), changed);

        const QStringList files = QDir(dir.path()).entryList({"nimbrel-*.png"}, QDir::Files);
        QCOMPARE(files.size(), changed);
        for (const QString& name : files) {
            QVERIFY2(name.endsWith(QStringLiteral("Z.png")), qPrintable(name));
            // The name's time is UTC: read as UTC it is now.
            QDateTime when = QDateTime::fromString(name.mid(8, 15), "yyyyMMdd-HHmmss");
            when.setTimeSpec(Qt::UTC);
            QVERIFY2(std::abs(when.secsTo(QDateTime::currentDateTimeUtc())) < 120,
                     qPrintable(name));
        }
        QVERIFY(watcher.boxes.empty());
    }

    void stripKeepsTheLastHundredAndShowsOneLarge() {
        PictureHistory history;
        const QDateTime start = QDateTime(QDate(2026, 12, 25), QTime(14, 25, 1), Qt::UTC);
        for (int i = 0; i < 120; ++i)
            history.Add(Grey(static_cast<std::uint8_t>(i)), start.addSecs(i), "exact: locked",
                        true);
        QCOMPARE(history.Count(), PictureHistory::Capacity);
        QCOMPARE(history.count(), PictureHistory::Capacity);
        QCOMPARE(history.Entry(0).picture[0], 20);
        QCOMPARE(history.item(0)->text(), QStringLiteral("14:25:21 UTC"));
        // The same scene again: the newest entry takes it.
        history.Add(Grey(200), start.addSecs(200), "exact: locked, 9 frames", false);
        QCOMPARE(history.Count(), PictureHistory::Capacity);
        QCOMPARE(history.Entry(99).picture[0], 200);
        QCOMPARE(history.Entry(99).pictures, 2);
        QCOMPARE(HistoryDescription(history.Entry(99)),
                 QStringLiteral("2026-12-25 14:27:00 UTC, exact: locked, 9 frames; 2 pictures "
                                "of this scene"));

        history.show();
        QVERIFY(QTest::qWaitForWindowExposed(&history));
        const QRect first = history.visualItemRect(history.item(history.count() - 1));
        QTest::mouseClick(history.viewport(), Qt::LeftButton, {}, first.center());
        PictureViewer* viewer = history.Viewer();
        QVERIFY(viewer != nullptr && viewer->isVisible());
        QCOMPARE(viewer->Shown().picture[0], 200);
        const auto* picture = viewer->findChild<QLabel*>(QStringLiteral("picture"));
        QCOMPARE(picture->pixmap().size(), QSize(480, 360));
        viewer->findChild<QPushButton*>(QStringLiteral("copy"))->click();
        const QImage copied = QApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(160, 120));
        QCOMPARE(qGray(copied.pixel(80, 60)), 200);
        viewer->close();
        QTRY_VERIFY(history.Viewer() == nullptr);
    }
};

QTEST_MAIN(PictureHistoryTest)
#include "picture_history_test.moc"
