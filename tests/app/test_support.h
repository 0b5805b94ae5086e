// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the station window tests: a StationDevices double that records every call and can be
// told to fail (or loop the transmitted sound back into the receiver), a watcher that answers the
// modal boxes and dialogs the commands open, and a fixture that starts a main window.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/station_dialog.h"
#include "app/view_settings.h"
#include "core/tx/synthesiser.h"

// In a test's initTestCase: points this process's sound at the private server that ctest starts
// (the tests never reach a real sound card), or skips when run outside ctest.
#define NIMBREL_USE_PRIVATE_SOUND()                                                            \
    do {                                                                                       \
        const QByteArray dir = qgetenv("NIMBREL_PRIVATE_PULSE");                               \
        if (dir.isEmpty())                                                                     \
            QSKIP("NIMBREL_PRIVATE_PULSE is not set; run through ctest");                      \
        qputenv("XDG_RUNTIME_DIR", dir);                                                       \
        qputenv("PULSE_SERVER", "unix:" + dir + "/pulse/native");                              \
        QVERIFY2(std::system("pactl info 2>/dev/null | grep -q '^Default Sink: radio$'") == 0, \
                 "no private sound server answers");                                           \
    } while (false)

namespace nimbrel::test {

// Points the station's remembered settings at a scratch folder of this test process and empties
// them, so that every test starts from the defaults and none reads or writes the user's own.
inline void UseScratchSettings() {
    static QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings(QString::fromLatin1(SettingsOrganisation), QString::fromLatin1(SettingsApplication))
        .clear();
}

class RecordingDevices final : public StationDevices {
  public:
    std::vector<std::string> calls;
    int startTransmitterResult = 1;
    int startCaptureResult = 0;
    int openPortResult = 1;
    // While the transmitter runs, each drain feeds the receiver the next 5513 samples that the
    // synthesiser composes: a perfect radio path from the transmitter to the receiver.
    bool loopback = false;
    // Faults to report while running, and the underruns of the transmission.
    std::string transmitterFault, pttFault, captureFault;
    std::uint64_t underruns = 0;
    std::uint64_t overruns = 0;

    int StartTransmitter(const TxSource& source) override {
        calls.push_back("StartTransmitter");
        if (startTransmitterResult != 0) {
            source_ = source;
            transmitting_ = true;
            synth_ = Synthesiser{};
            pending_.clear();
        }
        return startTransmitterResult;
    }
    void StopTransmitter() override {
        calls.push_back("StopTransmitter");
        transmitting_ = false;
    }
    int OpenPttPort(std::string_view name) override {
        calls.push_back("OpenPttPort " + std::string(name));
        if (name == "close")
            return 1;
        return openPortResult;
    }
    void SetPtt(int on) override { calls.push_back("SetPtt " + std::to_string(on)); }
    std::string PttError() const override { return "no such port"; }
    std::string TransmitterError() const override { return "no sound output"; }
    std::string CaptureError() const override { return "no sound input"; }
    int StartCapture() override {
        calls.push_back("StartCapture");
        return startCaptureResult;
    }
    void StopCapture() override { calls.push_back("StopCapture"); }
    void DrainCapture(Receiver& receiver) override {
        calls.push_back("DrainCapture");
        if (!loopback || !transmitting_)
            return;
        constexpr std::size_t PerTick = 5513;
        std::vector<std::uint8_t> frame(FrameBufferSize);
        while (pending_.size() < PerTick) {
            const std::size_t n = ComposeFrame(synth_, source_, frame.data());
            pending_.insert(pending_.end(), frame.begin(), frame.begin() + n);
        }
        ProcessBytes(receiver, pending_.data(), PerTick);
        pending_.erase(pending_.begin(), pending_.begin() + PerTick);
    }

    std::string TransmitterFault() override { return transmitting_ ? transmitterFault : ""; }
    std::string CheckPtt() override { return pttFault; }
    std::string CaptureFault() override { return captureFault; }
    std::uint64_t TransmitterUnderruns() const override { return underruns; }
    std::uint64_t CaptureOverruns() const override { return overruns; }
    void ChooseDevices(const std::string& input, const std::string& output,
                       const PttLines& lines) override {
        calls.push_back("ChooseDevices " + input + " " + output + " " + PttLinesName(lines));
    }

    DeviceLists ListDevices() const override {
        return {{{"", "the default output"}, {"pulse:radio", "Radio"}, {"pulse:usb", "USB CODEC"}},
                {{"", "the default input"}, {"pulse:usb", "USB CODEC"}},
                {{"/dev/ttyS0", "serial port"}, {"/dev/ttyUSB0", "FT232R USB UART (FTDI)"}}};
    }

    std::vector<std::string> Take() { return std::exchange(calls, {}); }

  private:
    bool transmitting_ = false;
    TxSource source_;
    Synthesiser synth_;
    std::vector<std::uint8_t> pending_;
};

// Answers every modal widget that opens while it lives: message boxes are recorded as
// "title: text" and confirmed; a station dialog goes to onDialog (Escape when none is set).
class ModalWatcher {
  public:
    std::vector<std::string> boxes;
    std::vector<std::string> details;  // the informative text under each box's text
    std::function<void(StationDialog&)> onDialog;
    // Any other dialog (Escape when none is set).
    std::function<void(QDialog&)> onOtherDialog;

    ModalWatcher() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back(
                (box->windowTitle() + QStringLiteral(": ") + box->text()).toStdString());
            details.push_back(box->informativeText().toStdString());
            box->button(QMessageBox::Ok)->click();
        } else if (auto* dialog = dynamic_cast<StationDialog*>(modal)) {
            if (onDialog) {
                onDialog(*dialog);
            } else {
                dialog->reject();
            }
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            if (onOtherDialog) {
                onOtherDialog(*other);
            } else {
                other->reject();
            }
        }
    }
    QTimer timer_;
};

// The messages the window showed without waiting for anyone, as "title: text".
inline std::vector<std::string> NoticesOf(const MainWindow& window) {
    std::vector<std::string> notices;
    for (const QString& notice : window.Notices())
        notices.push_back(notice.toStdString());
    return notices;
}

// A station window as the program starts it, with its tick stopped so that tests drive the tick
// themselves; with settings, the remembered settings are read from there first.
struct StartedStation {
    Station station;
    RecordingDevices devices;
    std::unique_ptr<MainWindow> window;
    bool destroyedCalled = false;
    bool exposed = false;
    // The device calls of the start-up.
    std::vector<std::string> startupCalls;

    explicit StartedStation(int startCaptureResult = 0, bool freshSettings = true,
                            QSettings* settings = nullptr) {
        if (freshSettings)
            UseScratchSettings();
        devices.startCaptureResult = startCaptureResult;
        window = std::make_unique<MainWindow>(station, devices);
        window->onDestroyed = [this] { destroyedCalled = true; };
        window->UseSettings(settings);
        window->OnCreate();
        window->show();
        exposed = QTest::qWaitForWindowExposed(window.get());
        window->CreatePictureWindow();
        window->CreateLevelBar();
        window->Tick().stop();
        startupCalls = devices.Take();
    }
};

}  // namespace nimbrel::test

// The end of a test that runs the station on a real sound server. Qt Multimedia's PulseAudio
// engine is a static object whose destructor at exit races with its own main-loop thread (libpulse
// then aborts in cleanup_io_events, after every test has passed): such a test ends before the
// static destructors run. That skips LeakSanitizer's check at exit too (run before the static
// destructors, it takes fontconfig's caches for leaks); the station's other tests keep it.
namespace nimbrel::test {

[[noreturn]] inline void EndBeforeStaticDestructors(int result) {
    std::fflush(nullptr);
    std::_Exit(result);
}

}  // namespace nimbrel::test

#define NIMBREL_SOUND_TEST_MAIN(TestObject)                                                        \
    int main(int argc, char** argv) {                                                              \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        nimbrel::test::EndBeforeStaticDestructors(QTest::qExec(&tc, argc, argv));                  \
    }
