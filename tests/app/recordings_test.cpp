// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings in the station: Record Audio writes what the input hears, byte for byte, as WAV or
// FLAC; Open Recording plays such a file through the receiver into the picture history, with
// live receiving paused and resumed; files that cannot be made or read say so and change nothing.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/picture_history.h"
#include "resources/nimbrel_menu.h"
#include "sound_io/sound_reader.h"
#include "test_support.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// The test picture's frames as the synthesiser composes them from the start.
std::vector<std::uint8_t> TestPictureFrames(std::size_t count) {
    // The store gets no pictures and the test flag is already 1, so every frame composed here is
    // made under the same setting as a station sending its test picture.
    TxFrameStore store;
    std::atomic<int> test{1};
    Synthesiser synth;
    std::vector<std::uint8_t> frame(FrameBufferSize), out;
    // Whole frames are appended until at least count bytes are there, which can overshoot. The one
    // synthesiser serves every pass, so any state it carries runs on from frame to frame as in a
    // continuous transmission.
    while (out.size() < count) {
        const std::size_t n = ComposeFrame(synth, TxSource{&store, &test}, frame.data());
        // Only the first n bytes of the buffer belong to this frame; the rest is left over.
        out.insert(out.end(), frame.begin(), frame.begin() + n);
    }
    out.resize(count);
    return out;
}

// Gives an empty vector when the file cannot be opened, which then fails the comparison with the
// expected samples instead of stopping the test run.
std::vector<std::uint8_t> ReadBack(const QString& path) {
    SoundReader reader;
    if (!reader.Open(path.toStdString()))
        return {};
    std::vector<std::uint8_t> all, block(4096);
    // A read of zero bytes ends the loop. The last block is usually short, so only n bytes of it
    // are kept.
    while (const std::size_t n = reader.Read(block.data(), block.size()))
        all.insert(all.end(), block.begin(), block.begin() + n);
    return all;
}

}  // namespace

class RecordingsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void recordingIsWrittenAndPlayedBack_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("FLAC") << QStringLiteral("loop.flac");
        QTest::newRow("WAV") << QStringLiteral("loop.WAV");
    }
    void recordingIsWrittenAndPlayedBack() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // Declared outside the inner block so that it watches both stations: neither recording nor
        // playing may raise a message box.
        ModalWatcher watcher;
        {
            StartedStation s;
            s.devices.loopback = true;
            s.window->HandleCommand(CmdTestPicture);
            s.window->HandleCommand(CmdTx);
            // Recording starts before the first tick, so the file begins with the first
            // transmitted sample and can be compared from the start of the synthesiser's output.
            QVERIFY(s.window->StartRecordingAudio(path));
            QVERIFY(s.window->Menu().IsChecked(CmdRecordAudio));
            s.window->ShowStationStatus();
            for (int tick = 0; tick < 12; ++tick)
                s.window->PeriodicTick();
            s.window->HandleCommand(CmdRecordAudio);  // chosen again: stops
            QVERIFY(!s.window->Menu().IsChecked(CmdRecordAudio));
            // Each tick delivers 5513 samples, so 12 ticks give 66156. The comparison below uses
            // the same number as a byte count: one sample is one byte.
            QCOMPARE(s.window->AudioRecorder().Samples(), std::uint64_t{12 * 5513});
        }
        QCOMPARE(ReadBack(path), TestPictureFrames(12 * 5513));

        StartedStation s;
        // Forty times normal speed lets the playback end well inside the 10 s limit below.
        s.window->Player().SetSpeed(40.0);
        QVERIFY(s.window->PlayRecording(path));
        // Take hands over the calls made since the previous Take, so the later check sees
        // StartCapture alone.
        QCOMPARE(s.devices.Take(), std::vector<std::string>{"StopCapture"});
        QCOMPARE(s.station.CaptureStopped, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!s.window->Player().Playing(), 10000);
        QCOMPARE(s.devices.Take(), std::vector<std::string>{"StartCapture"});
        QCOMPARE(s.station.CaptureStopped, 0);
        PictureHistory* history = s.window->History();
        QVERIFY(history->Count() >= 1);
        QVERIFY2(history->Entry(0).quality.startsWith(QStringLiteral("exact: locked")),
                 qPrintable(history->Entry(0).quality));
        QVERIFY(watcher.boxes.empty());
    }

    void filesThatCannotBeUsedSaySo() {
        QTemporaryDir dir;
        QFile garbage(dir.filePath(QStringLiteral("not-sound.wav")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The length is that of the text without its terminating zero.
        garbage.write("this is not a sound file at all", 31);
        garbage.close();
        ModalWatcher watcher;
        StartedStation s;
        QVERIFY(!s.window->PlayRecording(dir.filePath(QStringLiteral("missing.flac"))));
        QVERIFY(!s.window->PlayRecording(garbage.fileName()));
        QVERIFY(!s.window->StartRecordingAudio(dir.filePath(QStringLiteral("no/such/a.flac"))));
        QVERIFY(!s.window->Menu().IsChecked(CmdRecordAudio));
        QVERIFY(!s.window->Player().Playing());
        QVERIFY(s.devices.Take().empty());  // live receiving went on untouched
        // Checked before the boxes are indexed: one box for each failed call, in the order of the
        // calls.
        QCOMPARE(watcher.boxes.size(), std::size_t{3});
        QVERIFY2(QString::fromStdString(watcher.boxes[0])
                         .startsWith("error: could not play the recording") &&
                     QString::fromStdString(watcher.boxes[0]).endsWith("no such file"),
                 watcher.boxes[0].c_str());
        QVERIFY(QString::fromStdString(watcher.boxes[1])
                    .startsWith("error: could not play the recording"));
        QVERIFY(QString::fromStdString(watcher.boxes[2]).startsWith("error: could not record to"));
    }
};

QTEST_MAIN(RecordingsTest)
#include "recordings_test.moc"
