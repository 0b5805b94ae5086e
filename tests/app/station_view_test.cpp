// SPDX-License-Identifier: GPL-3.0-or-later
// The station's additions around the specified window: the received picture at x2 and x3 without
// blur, the tuning display on the received sound, the station identification dialog (saved on OK
// only, remembered between runs), and a picture file sent in place of the camera.
#include <sys/stat.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <vector>
#include <numbers>

#include "app/identification_dialog.h"
#include "app/picture_history.h"
#include "app/receiver_switch.h"
#include "resources/nimbrel_menu.h"
#include "app/picture_window.h"
#include "app/transmitted_preview.h"
#include "app/tuning_display.h"
#include "app/window_geometry.h"
#include "test_support.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// A sine as unsigned bytes at 11025 samples a second. It swings 100 around the middle value 128,
// from 28 to 228, so no sample needs clamping. The phase starts at zero on each call.
std::vector<std::uint8_t> Tone(double hz, int count) {
    std::vector<std::uint8_t> bytes(count);
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(
            std::lround(128 + 100 * std::sin(2 * std::numbers::pi * hz * i / 11025)));
    return bytes;
}

// Opens the store under the application's own names, so a test reads what the window has written.
// QSettings objects on the same store in one process see each other's changes at once. QSettings
// cannot be copied; returning the temporary directly builds it in the caller.
QSettings Remembered() {
    return QSettings(QString::fromLatin1(SettingsOrganisation),
                     QString::fromLatin1(SettingsApplication));
}

}  // namespace

// The tests act through menu commands and then look at three places: the widgets, the station's
// state and the stored settings. Where a second run is played, StartedStation(0, false) starts a
// station on the settings that the one before it left, so the order of the stations within such a
// test matters.
class StationViewTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void pictureSizesScaleWithoutBlur_data() {
        QTest::addColumn<std::uint32_t>("command");
        QTest::addColumn<int>("scale");
        QTest::newRow("x1") << CmdPictureSize1 << 1;
        QTest::newRow("x2") << CmdPictureSize2 << 2;
        QTest::newRow("x3") << CmdPictureSize3 << 3;
    }
    void pictureSizesScaleWithoutBlur() {
        QFETCH(std::uint32_t, command);
        QFETCH(int, scale);
        StartedStation s;
        // A checkerboard of single pixels: any smoothing would mix the neighbours.
        auto& picture = s.station.receiver.picture.RxPicture;
        // Each pixel is three equal bytes, and rows lie RxPictureStride bytes apart. Pixels with
        // an odd x + y are white and the others black, so every neighbour to the side or below
        // differs.
        for (int y = 0; y < RxPictureHeight; ++y)
            for (int x = 0; x < RxPictureWidth; ++x)
                std::fill_n(picture.begin() + y * RxPictureStride + 3 * x, 3,
                            (x + y) % 2 ? 255 : 0);
        s.window->HandleCommand(command);
        // The three sizes exclude each other: the chosen one is checked and the other two are not.
        for (std::uint32_t id : {CmdPictureSize1, CmdPictureSize2, CmdPictureSize3})
            QCOMPARE(s.window->Menu().IsChecked(id), id == command);
        PictureWindow* window = s.window->Picture();
        QCOMPARE(window->size(), QSize(160 * scale, 120 * scale));
        // The top left corner is the same at every size, so the picture grows to the right and
        // downwards.
        QCOMPARE(window->pos(), QPoint(190, 10));
        QVERIFY(s.window->Client()->rect().contains(window->geometry()));
        const QImage shown = window->grab().toImage();
        // The outermost ring of window pixels is left out, because the picture starts one pixel in
        // from the edge.
        for (int y = 1; y < 120 * scale - 1; ++y)
            for (int x = 1; x < 160 * scale - 1; ++x) {
                // Undoes the one pixel offset and the scale. At x3 the window columns 1 to 3 all
                // belong to picture column 0, and column 4 is the first of picture column 1. Any
                // blended grey then fails, since only 0 and 255 are accepted.
                const int px = (x - 1) / scale, py = (y - 1) / scale;
                if (qGray(shown.pixel(x, y)) != ((px + py) % 2 ? 255 : 0))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        if (scale == 1)
            QCOMPARE(s.window->Client()->size(), QSize(ClientWidth, ClientHeight));
        // The size is stored as soon as it is chosen, while the window is still open.
        QCOMPARE(Remembered().value("view/pictureSize").toInt(), scale);
    }

    void tuningDisplayShowsTheReceivedToneAtItsMark() {
        StartedStation s;
        // The display does not exist until it is first asked for, so callers of Tuning have to
        // expect null.
        QVERIFY(s.window->Tuning() == nullptr);
        s.window->HandleCommand(CmdTuningDisplay);
        TuningDisplay* tuning = s.window->Tuning();
        QVERIFY(tuning != nullptr && tuning->isVisible());
        QVERIFY(s.window->Menu().IsChecked(CmdTuningDisplay));
        QVERIFY(s.window->Client()->rect().contains(tuning->geometry()));
        QVERIFY(!tuning->geometry().intersects(s.window->Picture()->geometry()));

        // The received sound reaches the display through the receive chain.
        for (double hz : TuningDisplay::Marks) {
            // 4096 samples are about 0.37 s of sound.
            const auto tone = Tone(hz, 4096);
            ProcessBytes(s.station.receiver, tone.data(), tone.size());
            const auto& trace = tuning->Trace();
            // The index of the largest trace value is the column of the peak. It may lie up to two
            // columns from the mark.
            const int peak =
                static_cast<int>(std::max_element(trace.begin(), trace.end()) - trace.begin());
            QVERIFY2(std::abs(peak - TuningDisplay::ColumnOf(hz)) <= 2,
                     qPrintable(QStringLiteral("%1 Hz at column %2").arg(hz).arg(peak)));
            QVERIFY(trace[peak] > -3);
            // Row 0 of the waterfall has to be the newest sound. The loop looks there right after
            // each tone, and an older row would be bright at the previous mark instead.
            const QRgb top = tuning->Waterfall().pixel(TuningDisplay::ColumnOf(hz), 0);
            QVERIFY(qGray(top) > 200);
        }
        QVERIFY(!tuning->grab().toImage().isNull());

        QCOMPARE(tuning->StatusText(), QStringLiteral("robust receiver\noff"));
        robust::Status status;
        // The clock has no measurement yet, so its line says so while the tuning is already given
        // to one decimal: -12.34 reads as -12.3. The clock is later rounded to whole ppm, 48.6 to
        // 49.
        status.locked = true;
        status.tuningHz = -12.34;
        tuning->SetReceiverStatus(status);
        QCOMPARE(tuning->StatusText(),
                 QStringLiteral("robust receiver\nlocked\ntuning -12.3 Hz\nclock measuring"));
        status.clockPpm = 48.6;
        status.clockMeasured = true;
        tuning->SetReceiverStatus(status);
        QCOMPARE(tuning->StatusText(),
                 QStringLiteral("robust receiver\nlocked\ntuning -12.3 Hz\nclock 49 ppm"));
        // Searching, the last signal's readings are not shown as if they were this one's.
        status.locked = false;
        // The tuning and clock values are still in the status here; only the lock is gone, and
        // that alone has to hide them.
        tuning->SetReceiverStatus(status);
        QCOMPARE(tuning->StatusText(), QStringLiteral("robust receiver\nsearching"));

        // The window's tick shows the robust receiver's own status while it is the one shown.
        s.window->HandleCommand(CmdRobustReceiver);
        // The tick replaces the status set by hand above with the receiver's own. It has heard no
        // picture signal, so it is searching. The same command given again switches the receiver
        // off, and the next tick shows that.
        s.window->PeriodicTick();
        QVERIFY2(tuning->StatusText().startsWith(QStringLiteral("robust receiver\nsearching")),
                 qPrintable(tuning->StatusText()));
        s.window->HandleCommand(CmdRobustReceiver);
        s.window->PeriodicTick();
        QCOMPARE(tuning->StatusText(), QStringLiteral("robust receiver\noff"));

        // The second command hides the display but keeps the object, so the pointer stays valid.
        // The client area goes back to its basic size and the choice is stored as off.
        s.window->HandleCommand(CmdTuningDisplay);
        QVERIFY(!tuning->isVisible());
        QCOMPARE(s.window->Client()->size(), QSize(ClientWidth, ClientHeight));
        QCOMPARE(Remembered().value("view/tuningDisplay").toBool(), false);
    }

    // A larger window shows the picture larger in whole steps and widens the tuning display
    // and the history; the window never gets smaller than what it shows at the menu's size.
    void childrenGrowWithTheWindow() {
        StartedStation s;
        MainWindow& w = *s.window;
        w.HandleCommand(CmdTuningDisplay);
        w.HandleCommand(CmdPictureHistory);
        // Both panels are switched on before the minimum is read, because it has to leave room for
        // them.
        const QSize smallest = w.minimumSize();
        QCOMPARE(w.size(), smallest);
        QCOMPARE(w.Picture()->Scale(), 1);

        w.resize(smallest + QSize(400, 400));
        // The new layout may come only with later events, so the scale is retried. The checks
        // after it rely on that layout being done.
        QTRY_VERIFY(w.Picture()->Scale() >= 3);
        QCOMPARE(w.Picture()->pos(), QPoint(190, 10));
        // The level bar does not grow. It ends at x = 185, five pixels left of the picture.
        QCOMPARE(w.LevelBar()->geometry(), QRect(175, 10, 10, 120));
        const QRect client = w.Client()->rect();
        // The casts give the list one element type, without which the loop would not compile.
        for (QWidget* child : {static_cast<QWidget*>(w.Picture()),
                               static_cast<QWidget*>(w.Tuning()),
                               static_cast<QWidget*>(w.History())}) {
            QVERIFY(client.contains(child->geometry()));
        }
        // Ten pixels stay free on each side of the panels, hence 20 in all.
        QCOMPARE(w.Tuning()->width(), client.width() - 20);
        QVERIFY(w.Tuning()->height() > TuningDisplay::Height);
        QCOMPARE(w.History()->width(), client.width() - 20);
        QVERIFY(!w.Tuning()->geometry().intersects(w.Picture()->geometry()));
        QVERIFY(!w.History()->geometry().intersects(w.Tuning()->geometry()));
        QVERIFY(!w.Tuning()->grab().toImage().isNull());

        // The menu's size is the least the picture is shown at.
        w.HandleCommand(CmdPictureSize2);
        // Choosing a size takes the picture from x3 or more to exactly x2, although the window had
        // been made larger by hand.
        QCOMPARE(w.Picture()->Scale(), 2);
        // The least width is 190 left of the picture, 320 for the picture at x2 and 10 to its
        // right, 520 in all.
        QVERIFY(w.minimumSize().width() >= 190 + 320 + 10);
    }

    // A frame is moved by the shortest way and keeps its size if it fits. One at x = 1900 and 400
    // wide goes to 800 - 400 = 400, and one at y = 900 and 300 high goes to 600 - 300 = 300. A
    // frame larger than the screen starts at its corner and is cut to 800 by 600.
    void placeInsideTheScreen_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("placed");
        const QRect screen(0, 0, 800, 600);
        QTest::newRow("inside") << QRect(10, 10, 368, 220) << QRect(10, 10, 368, 220);
        QTest::newRow("title bar above the top") << QRect(10, -40, 368, 220)
                                                 << QRect(10, 0, 368, 220);
        QTest::newRow("on a screen to the right") << QRect(1900, 300, 400, 300)
                                                  << QRect(400, 300, 400, 300);
        QTest::newRow("below and left") << QRect(-500, 900, 400, 300)
                                        << QRect(0, 300, 400, 300);
        QTest::newRow("larger than the screen") << QRect(-10, -10, 1200, 900)
                                                << QRect(0, 0, 800, 600);
    }
    void placeInsideTheScreen() {
        QFETCH(QRect, frame);
        QFETCH(QRect, placed);
        QCOMPARE(PlaceInside(frame, QRect(0, 0, 800, 600)), placed);
    }

    // The window comes back where it was, but never outside the screen's available area.
    void geometryIsRememberedInsideTheScreen() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        {
            // The braces end each station before the next one starts, as with separate runs of the
            // program.
            StartedStation s;
            s.window->resize(500, 320);
            s.window->move(150, 120);
            // A window manager may carry out a move later, so the position is retried. It is the
            // frame that move places, title bar included, and not the client area.
            QTRY_COMPARE(s.window->frameGeometry().topLeft(), QPoint(150, 120));
            // This run ends with the menu's Exit and the next with close, so both ways out have to
            // store the geometry.
            s.window->HandleCommand(CmdExit);
        }
        {
            StartedStation again(0, false);
            QTRY_COMPARE(again.window->frameGeometry().topLeft(), QPoint(150, 120));
            QCOMPARE(again.window->size(), QSize(500, 320));
            // Puts the window wholly off the screen, 400 pixels past the right edge and 300 above
            // the top.
            again.window->move(available.right() + 400, available.top() - 300);
            again.window->close();
        }
        StartedStation third(0, false);
        // The whole frame has to be inside, not only its corner, or the title bar could be out of
        // reach.
        QTRY_VERIFY2(available.contains(third.window->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2").arg(third.window->x()).arg(
                         third.window->y())));
    }

    void viewIsRememberedBetweenRuns() {
        {
            StartedStation s;
            // No Exit follows these commands, so the view has to be stored by the commands
            // themselves.
            s.window->HandleCommand(CmdPictureSize3);
            s.window->HandleCommand(CmdTuningDisplay);
        }
        StartedStation again(0, false);
        QCOMPARE(again.window->Picture()->Scale(), 3);
        QVERIFY(again.window->Menu().IsChecked(CmdPictureSize3));
        QVERIFY(!again.window->Menu().IsChecked(CmdPictureSize1));
        QVERIFY(again.window->Tuning() != nullptr && again.window->Tuning()->isVisible());
    }

    void identificationDialogSavesOnOkOnly() {
        StartedStation s;
        ModalWatcher watcher;
        // Fills the dialog in, then leaves it with OK or Cancel.
        const auto fillIn = [](bool ok) {
            return [ok](QDialog& d) {
                auto& dialog = static_cast<IdentificationDialog&>(d);
                dialog.Enabled()->setChecked(true);
                // Typed key by key, so the text passes through the field's own input handling,
                // which turns it into capitals.
                QTest::keyClicks(dialog.Callsign(), "dl1abc/p");
                dialog.Text()->setText("NBTV 73");
                dialog.Corner()->setCurrentIndex(0);
                ok ? dialog.accept() : dialog.reject();
            };
        };
        watcher.onOtherDialog = fillIn(false);
        s.window->HandleCommand(CmdStationIdentification);
        QVERIFY(!s.station.identification.enabled);
        // After Cancel the key must not exist at all; an empty value would count as a change too.
        QVERIFY(!Remembered().contains("identification/callsign"));

        watcher.onOtherDialog = fillIn(true);
        s.window->HandleCommand(CmdStationIdentification);
        const Identification& id = s.station.identification;
        QVERIFY(id.enabled);
        QCOMPARE(id.callsign, std::string("DL1ABC/P"));  // typed in capitals
        QCOMPARE(id.text, std::string("NBTV 73"));
        QVERIFY(id.corner == IdentificationCorner::TopLeft);
        QCOMPARE(Remembered().value("identification/callsign").toString(),
                 QStringLiteral("DL1ABC/P"));
        // The corner is stored as a word and not as the index of the list, so the order of the
        // list can change without moving a stored choice.
        QCOMPARE(Remembered().value("identification/corner").toString(),
                 QStringLiteral("top-left"));

        // The first station is still running here, so the values have to be in the store since OK
        // and not only from its exit.
        StartedStation again(0, false);
        QCOMPARE(again.station.identification.callsign, std::string("DL1ABC/P"));
        QVERIFY(again.station.identification.enabled);
    }

    void identificationDialogControls() {
        // No StartedStation is built in this test, so it asks for scratch settings itself, before
        // the dialog exists.
        UseScratchSettings();
        IdentificationDialog dialog(Identification{});
        QPushButton* ok = dialog.Buttons()->button(QDialogButtonBox::Ok);
        // With identification off an empty callsign is no obstacle. Ticking the box makes it one,
        // and the first valid characters clear it again.
        QVERIFY(ok->isEnabled());
        QVERIFY(!dialog.Callsign()->isEnabled());
        dialog.Enabled()->setChecked(true);
        QVERIFY2(!ok->isEnabled(), "identifying needs a callsign");
        QTest::keyClicks(dialog.Callsign(), "k1~ab");  // ~ has no glyph and is refused
        QCOMPARE(dialog.Callsign()->text(), QStringLiteral("K1AB"));
        QVERIFY(ok->isEnabled());
        // Thirteen characters are typed, and the field stops taking them at its limit.
        QTest::keyClicks(dialog.Text(), "0123456789ABC");
        QCOMPARE(dialog.Text()->text().size(), IdentificationMaxChars);

        // The preview shows what goes out: the box in the chosen corner, white on black.
        dialog.Corner()->setCurrentIndex(3);
        const Identification id = dialog.Value();
        // The box is placed in the coordinates of the transmitted picture. The preview is drawn at
        // twice that size, so a box corner at x, y is found at 2x, 2y.
        const IdentificationBox box = PlaceIdentification(id);
        QCOMPARE(dialog.Preview().size(), QSize(160, 120));
        QCOMPARE(qGray(dialog.Preview().pixel(2 * box.x, 2 * box.y)), 0);
        // The right edge is column 77 of the 80 that a preview 160 pixels wide stands for, so
        // three columns stay free. A y above 30 puts the box in the lower half of the 60 lines.
        QCOMPARE(box.x + box.width, 77);
        QVERIFY(box.y > 30);

        // Every control is reachable by its mnemonic.
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            // A label cannot take the focus itself; its mnemonic works only by passing the focus
            // to its buddy. The check box carries its own mnemonic and needs none.
            if (label->text().contains('&'))
                QVERIFY2(label->buddy() != nullptr, qPrintable(label->text()));
        }
        QVERIFY(dialog.Enabled()->text().contains('&'));
    }

    void pictureFileGoesOutWithTheIdentification() {
        StartedStation s;
        s.station.identification =
            Identification{true, "K1", "", IdentificationCorner::BottomRight};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grey.jpg"));
        QImage picture(640, 480, QImage::Format_RGB32);
        // One even grey keeps its value when the picture is scaled down, so every byte outside the
        // callsign box can be foretold.
        picture.fill(qRgb(100, 100, 100));
        QVERIFY(picture.save(path));

        QVERIFY(s.window->TransmitPictureFile(path));
        QCOMPARE(s.station.PictureFromFile, 1);
        QLabel* preview = s.window->FilePreview();
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->geometry(), PreviewPlace);
        QCOMPARE(preview->pixmap().size(), QSize(160, 120));

        // The expected picture is made the same way: plain grey first, then the identification
        // drawn over it.
        TxPicture expected;
        expected.fill(100);
        DrawIdentification(s.station.identification, expected);
        for (std::size_t i = 0; i < TxPictureBytes; ++i) {
            // JPEG is lossy, so a byte may be off by 2.
            if (std::abs(s.station.txFrameStore.At(i) - expected[i]) > 2)
                QFAIL(qPrintable(QStringLiteral("byte %1").arg(i)));
        }

        // A new identification from the dialog goes into the file's picture at once.
        ModalWatcher watcher;
        watcher.onOtherDialog = [](QDialog& d) {
            static_cast<IdentificationDialog&>(d).Enabled()->setChecked(false);
            d.accept();
        };
        s.window->HandleCommand(CmdStationIdentification);
        // The file is not sent again, so the box can only be gone if the dialog's OK made the
        // picture anew. Every byte has to be back at the grey of the file.
        for (std::size_t i = 0; i < TxPictureBytes; ++i) {
            if (std::abs(s.station.txFrameStore.At(i) - 100) > 2)
                QFAIL(qPrintable(QStringLiteral("byte %1 still marked").arg(i)));
        }
    }

    // The preview as sent shows the grey picture that goes out: the file's with the callsign,
    // the test ramp while it is on; the identification dialog previews on that same picture
    // and counts the characters of each line.
    void previewShowsThePictureAsSent() {
        StartedStation s;
        s.station.identification = Identification{true, "K1", "", IdentificationCorner::TopRight};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grey.png"));
        QImage file(640, 480, QImage::Format_RGB32);
        file.fill(qRgb(100, 100, 100));
        QVERIFY(file.save(path));
        QVERIFY(s.window->TransmitPictureFile(path));
        s.window->HandleCommand(CmdTransmittedPreview);
        TransmittedPreview* asSent = s.window->AsSent();
        QVERIFY(asSent != nullptr && asSent->isVisible());
        QCOMPARE(asSent->geometry(), PreviewPlace);

        const TxPicture shown = asSent->Shown();
        const IdentificationBox box = PlaceIdentification(s.station.identification);
        QCOMPARE(shown[10 * TxPictureWidth + 1], 0);              // line sync columns
        QCOMPARE(shown[59 * TxPictureWidth + 40], 0);             // never sent
        QVERIFY(std::abs(shown[40 * TxPictureWidth + 20] - 100) <= 2);
        QCOMPARE(shown[box.y * TxPictureWidth + box.x], IdentificationGround);
        const QImage drawn = asSent->grab().toImage();
        QVERIFY(std::abs(qGray(drawn.pixel(41, 81)) - 100) <= 2);

        s.window->HandleCommand(CmdTestPicture);
        QCOMPARE(asSent->Shown()[20 * TxPictureWidth + 40], 120);  // the ramp, no callsign box
        // The same command switches the ramp off again, so that the dialog below previews on the
        // file's picture.
        s.window->HandleCommand(CmdTestPicture);

        ModalWatcher watcher;
        watcher.onOtherDialog = [](QDialog& d) {
            auto& id = static_cast<IdentificationDialog&>(d);
            // The preview is the file's picture, with the identification.
            QVERIFY(std::abs(qGray(id.Preview().pixel(40, 80)) - 100) <= 2);
            QCOMPARE(id.CallsignCount()->text(), QStringLiteral("2/10"));
            // Twelve characters are set and the last two are cut off, which leaves exactly ten.
            // The counter then reads 10/10 and its tool tip says that the line is full.
            id.Text()->setText(QStringLiteral("NBTV 73 JO62"));
            QCOMPARE(id.Text()->text(), QStringLiteral("NBTV 73 JO"));
            QCOMPARE(id.TextCount()->text(), QStringLiteral("10/10"));
            QVERIFY(id.TextCount()->toolTip().contains(QStringLiteral("full")));
            d.reject();
        };
        s.window->HandleCommand(CmdStationIdentification);
    }

    void aPictureFileThatCannotBeReadChangesNothing() {
        StartedStation s;
        QTemporaryDir dir;
        const QString text = dir.filePath(QStringLiteral("notes.png"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        // Closed before the window reads it, or the text might still be in the buffer.
        file.close();
        // A JPEG cut short: the decoder fills in the rest, which would go out as garbage.
        const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
        {
            QImage picture(640, 480, QImage::Format_RGB32);
            picture.fill(qRgb(100, 150, 200));
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(picture.save(&buffer, "jpg"));
            // This file is closed by its destructor at the end of the block, so the half picture
            // is on the disk before it is loaded.
            QFile out(cut);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The first half keeps the header, so the file still starts like a proper JPEG and
            // cannot be refused by its first bytes alone.
            out.write(jpeg.left(jpeg.size() / 2));
        }
        std::vector<std::pair<QString, QString>> cases = {
            {text, QStringLiteral("not a readable image")},
            {dir.filePath(QStringLiteral("missing.png")), QStringLiteral("no such file")},
            {cut, QStringLiteral("is damaged or cut short")},
        };
#ifndef _WIN32
        // A pipe would hold the window's thread in open() until something wrote to it. (Windows
        // has no FIFOs in its file system.)
        const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        cases.push_back({fifo, QStringLiteral("is not a regular file")});
#endif
        for (const auto& [path, why] : cases) {
            // A new watcher for each case, so the count below covers this load only: one message,
            // not several for one failure.
            ModalWatcher watcher;
            QVERIFY(!s.window->TransmitPictureFile(path));
            QCOMPARE(watcher.boxes.size(), std::size_t{1});
            QVERIFY(QString::fromStdString(watcher.boxes[0]).startsWith("error: could not load"));
            QVERIFY2(QString::fromStdString(watcher.boxes[0]).contains(why),
                     watcher.boxes[0].c_str());
            // Checked after every case: the station still sends the camera, the menu says so, and
            // no preview has been created.
            QCOMPARE(s.station.PictureFromFile, 0);
            QVERIFY(s.window->FilePreview() == nullptr);
            QVERIFY(s.window->Menu().IsChecked(CmdTransmitCamera));
        }
    }

    // The appended items follow the menu table's "&Options" items (and the driver items), as a
    // group behind a separator; the receiver items come after them.
    void appendedItemsCloseTheOptionsPopup() {
        StartedStation s;
        const QList<QAction*> actions = s.window->Menu().Popup(OptionsPopupIndex)->actions();
        // The separator has no command to be found by, so it is taken as the action just before
        // the first item of the group.
        const qsizetype first = actions.indexOf(s.window->Menu().Find(CmdTransmitPictureFile)) - 1;
        // Had the item been missing, indexOf would give -1 and first would be -2, which fails here
        // before it is used as an index.
        QVERIFY(first > actions.indexOf(s.window->Menu().Find(CmdRx)));
        // The group needs four entries from first on; this keeps the loop below inside the list.
        QVERIFY(first + 4 <= actions.size());
        QStringList group;
        for (qsizetype i = first; i < first + 4; ++i)
            group << (actions[i]->isSeparator() ? QStringLiteral("-") : actions[i]->text());
        QCOMPARE(group, (QStringList{"-", "Transmit Picture Fi&le...", "Transmit &Camera",
                                     "Station &Identification..."}));
    }
};

// As the class is defined in this source file, its moc output has to be included after it for the
// tests to link.
QTEST_MAIN(StationViewTest)
#include "station_view_test.moc"
