// SPDX-License-Identifier: GPL-3.0-or-later
// The received picture window and the picture files: what the window shows after a frame
// boundary, when it repaints, auto-save of whole frames received from the transmitter, and a
// whole round trip from the test picture through the transmitter and the receiver into the
// window.
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <QDir>
#include <QEvent>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include "app/picture_files.h"
#include "app/picture_window.h"
#include "resources/nimbrel_menu.h"
#include "test_support.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// A picture whose every pixel tells its row and column apart.
void FillPattern(RxPictureBytesArray& picture) {
    for (int y = 0; y < RxPictureHeight; ++y)
        for (int x = 0; x < RxPictureWidth; ++x) {
            std::uint8_t* p = picture.data() + y * RxPictureStride + 3 * x;
            p[0] = static_cast<std::uint8_t>(x);        // blue
            p[1] = static_cast<std::uint8_t>(2 * y);    // green
            p[2] = static_cast<std::uint8_t>(255 - x);  // red
        }
}

QRgb PixelAt(const RxPictureBytesArray& picture, int x, int y) {
    const std::uint8_t* p = picture.data() + y * RxPictureStride + 3 * x;
    return qRgb(p[2], p[1], p[0]);
}

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

}  // namespace

class PictureWindowTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void startsBlackWithABorder() {
        StartedStation s;
        const QImage shown = s.window->Picture()->grab().toImage();
        QCOMPARE(shown.size(), QSize(160, 120));
        for (QPoint p : {QPoint(0, 0), QPoint(80, 60), QPoint(159, 119), QPoint(1, 1)})
            QCOMPARE(shown.pixel(p), qRgb(0, 0, 0));
    }

    void wrapsTheRxPictureInPlace() {
        StartedStation s;
        QCOMPARE(s.window->Picture()->Image().constBits(),
                 s.station.receiver.picture.RxPicture.data());
        QCOMPARE(s.window->Picture()->Image().bytesPerLine(), 480);
    }

    void frameBoundaryRepaintsOnlyWhenDue() {
        StartedStation s;
        PictureAssembly& assembly = s.station.receiver.picture;
        PaintCounter counter;
        s.window->Picture()->installEventFilter(&counter);

        FillPattern(assembly.RxPicture);
        assembly.RepaintDue = 0;
        FrameBoundary(assembly, BoundaryCause::LineCount);
        QCOMPARE(counter.paints, 0);

        s.window->PeriodicTick();  // sets RepaintDue
        FrameBoundary(assembly, BoundaryCause::VerticalSync);
        QCOMPARE(counter.paints, 1);  // painted at once, inside the receive chain
        QCOMPARE(assembly.RepaintDue, 0);
        FrameBoundary(assembly, BoundaryCause::VerticalSync);
        QCOMPARE(counter.paints, 1);  // at most once per tick

        // Unscaled, top row first, from the client origin inside the one-pixel border; the
        // last two columns and rows fall under the border.
        const QImage shown = s.window->Picture()->grab().toImage();
        for (QPoint p :
             {QPoint(0, 0), QPoint(37, 5), QPoint(157, 117), QPoint(100, 0), QPoint(0, 117)})
            QCOMPARE(shown.pixel(p + QPoint(1, 1)), PixelAt(assembly.RxPicture, p.x(), p.y()));
        QCOMPARE(shown.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(shown.pixel(159, 119), qRgb(0, 0, 0));
    }

    void savedPictureMatchesTheRxPicture() {
        QTemporaryDir dir;
        RxPictureBytesArray picture{};
        FillPattern(picture);
        const QString path = dir.filePath(QStringLiteral("p.png"));
        QString error;
        QVERIFY(SavePicture(picture, path, &error));
        const QImage back(path);
        QCOMPARE(back.size(), QSize(160, 120));
        for (QPoint p : {QPoint(0, 0), QPoint(159, 119), QPoint(12, 80)})
            QCOMPARE(back.pixel(p), PixelAt(picture, p.x(), p.y()));

        QVERIFY(
            !SavePicture(picture, dir.filePath(QStringLiteral("no/such/folder/p.png")), &error));
        QVERIFY(!error.isEmpty());
    }

    // The test picture through a perfect radio path, with every frame asked for: every whole
    // frame is saved once, from the third on, whichever boundary ends it; switched off, nothing
    // more is saved.
    void autoSaveKeepsEachWholeFrameOnce() {
        QTemporaryDir dir;
        ModalWatcher watcher;
        StartedStation s;
        AutoSaver& saver = s.window->PictureSaver();
        saver.SetFolder(dir.filePath(QStringLiteral("received")));
        s.window->HandleCommand(CmdAutoSave);
        s.window->HandleCommand(CmdAutoSaveEveryFrame);
        QVERIFY(s.window->Menu().IsChecked(CmdAutoSaveEveryFrame));
        QVERIFY(saver.Enabled());
        QVERIFY(s.window->Menu().IsChecked(CmdAutoSave));
        QVERIFY(s.window->Menu()
                    .Find(CmdAutoSave)
                    ->toolTip()
                    .contains(QDir::toNativeSeparators(saver.Folder())));

        s.devices.loopback = true;
        s.window->HandleCommand(CmdTestPicture);
        s.window->HandleCommand(CmdTx);
        // 12 ticks are 6 s, 8.3 frames: the frames that begin at the third to the eighth
        // vertical sync are whole.
        for (int tick = 0; tick < 12; ++tick)
            s.window->PeriodicTick();
        QCOMPARE(saver.SavedCount(), 6);
        const QStringList files = QDir(saver.Folder()).entryList({"nimbrel-*.png"}, QDir::Files);
        QCOMPARE(files.size(), 6);
        const QImage saved(saver.LastSaved());
        QVERIFY(qGray(saved.pixel(40, 60)) + 40 < qGray(saved.pixel(120, 60)));

        s.window->HandleCommand(CmdAutoSave);
        QVERIFY(!saver.Enabled());
        for (int tick = 0; tick < 4; ++tick)
            s.window->PeriodicTick();
        QCOMPARE(saver.SavedCount(), 6);
        QVERIFY(watcher.boxes.empty());
    }

    void autoSaveIntoAFolderThatCannotBeMade() {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ModalWatcher watcher;
        StartedStation s;
        s.window->PictureSaver().SetFolder(dir.filePath(QStringLiteral("file/received")));
        s.window->HandleCommand(CmdAutoSave);
        QVERIFY(!s.window->PictureSaver().Enabled());
        QVERIFY(!s.window->Menu().IsChecked(CmdAutoSave));
        QCOMPARE(watcher.boxes.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(watcher.boxes[0]).startsWith("error: could not create"));
    }

    void autoSaveThatCannotWriteStopsAndSaysSoAfterTheTick() {
        QTemporaryDir dir;
        ModalWatcher watcher;
        StartedStation s;
        AutoSaver& saver = s.window->PictureSaver();
        saver.SetFolder(dir.filePath(QStringLiteral("received")));
        s.window->HandleCommand(CmdAutoSave);
        QVERIFY(QDir(saver.Folder()).removeRecursively());
        s.devices.loopback = true;
        s.window->HandleCommand(CmdTestPicture);
        s.window->HandleCommand(CmdTx);
        for (int tick = 0; tick < 12 && saver.Enabled(); ++tick)
            s.window->PeriodicTick();
        QVERIFY(!saver.Enabled());
        QVERIFY(!s.window->Menu().IsChecked(CmdAutoSave));
        QVERIFY(s.window->Notices().empty());  // not inside the receive chain
        QTRY_COMPARE(s.window->Notices().size(), qsizetype{1});
        QVERIFY(s.window->Notices()[0].startsWith("error: auto-save stopped"));
        QVERIFY(watcher.boxes.empty());
    }

    // A disk that fills up: the pictures that are there are whole, nothing half-written is left,
    // auto-save stops and says so once, and Save Picture fails with the reason and leaves no file.
    void aFullDiskLeavesOnlyWholePictures() {
        QTemporaryDir dir;
        const QString disk = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(disk));
#ifdef _WIN32
        QSKIP("Windows has no small disk to mount for a test");
#else
        // Three pages of 4 KiB: a few pictures fit.
        if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=12k") != 0)
            QSKIP("a small disk needs the right to mount a tmpfs");
        struct Unmount {
            QByteArray path;
            ~Unmount() { ::umount(path.constData()); }
        } unmount{QFile::encodeName(disk)};

        ModalWatcher watcher;
        StartedStation s;
        AutoSaver& saver = s.window->PictureSaver();
        saver.SetFolder(disk);
        s.window->HandleCommand(CmdAutoSave);
        s.window->HandleCommand(CmdAutoSaveEveryFrame);
        s.devices.loopback = true;
        s.window->HandleCommand(CmdTestPicture);
        s.window->HandleCommand(CmdTx);
        for (int tick = 0; tick < 40 && saver.Enabled(); ++tick)
            s.window->PeriodicTick();
        QVERIFY(!saver.Enabled());
        QVERIFY(saver.SavedCount() >= 1);
        QTRY_COMPARE(s.window->Notices().size(), qsizetype{1});
        QVERIFY2(s.window->Notices()[0].contains(QStringLiteral("No space left on device")),
                 qPrintable(s.window->Notices()[0]));
        for (int tick = 0; tick < 4; ++tick)
            s.window->PeriodicTick();
        QTest::qWait(50);
        QCOMPARE(s.window->Notices().size(), qsizetype{1});
        QVERIFY(watcher.boxes.empty());

        // What room the failed picture left is taken too.
        {
            QFile filler(QDir(disk).filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(512, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        RxPictureBytesArray picture{};
        FillPattern(picture);
        QString error;
        const QString chosen = QDir(disk).filePath(QStringLiteral("chosen.png"));
        QVERIFY(!SavePicture(picture, chosen, &error));
        QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
        QVERIFY(!QFileInfo::exists(chosen));
        QVERIFY(QFile::remove(QDir(disk).filePath(QStringLiteral("filler"))));

        const QStringList left = QDir(disk).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), saver.SavedCount());
        for (const QString& name : left)
            QCOMPARE(QImageReader(QDir(disk).filePath(name)).size(), QSize(160, 120));
#endif
    }

    // The test picture through the synthesiser, a perfect radio path and the receive chain,
    // driven by the window's own commands and tick: the window shows the grey ramp.
    void transmittedTestPictureShowsInTheWindow() {
        StartedStation s;
        s.devices.loopback = true;
        s.window->HandleCommand(CmdTestPicture);
        s.window->HandleCommand(CmdTx);
        for (int tick = 0; tick < 8; ++tick)
            s.window->PeriodicTick();
        QVERIFY(s.station.receiver.sync.verticalSyncs >= 3);
        QVERIFY(s.station.InputLevel > 90);
        QCOMPARE(s.window->ShownLevelColour(), LevelBad);  // full strength is above 80

        const QImage shown = s.window->Picture()->grab().toImage();
        // Along a row the grey level climbs from the left of the picture to the right.
        const int y = 61;
        const int left = qGray(shown.pixel(1 + 25, y));
        const int middle = qGray(shown.pixel(1 + 80, y));
        const int right = qGray(shown.pixel(1 + 135, y));
        QVERIFY2(left + 40 < middle && middle + 40 < right,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(left).arg(middle).arg(right)));
    }
};

QTEST_MAIN(PictureWindowTest)
#include "picture_window_test.moc"
