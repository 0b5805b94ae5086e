// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and the main loop; see run_station.h.
#include "app/run_station.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#endif
#include <unistd.h>
#include <QApplication>
#include <QSettings>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/main_window.h"
#include "app/view_settings.h"

namespace nimbrel {

namespace {

// What the signal thread may still reach: the window and the devices while they live.
struct SignalTargets {
    std::mutex mutex;
    MainWindow* window = nullptr;
    StationDevices* devices = nullptr;
};

// On a termination signal, on a thread of its own: PTT drops, the window is asked to close (on
// its own thread, through its event loop, also inside an open box), and if the process still
// runs SignalEndMs later, it ends there.
[[noreturn]] void EndOnSignal(SignalTargets& targets) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SignalEndMs);
    {
        std::lock_guard<std::mutex> lock(targets.mutex);
        if (targets.devices != nullptr)
            targets.devices->DropPttNow("the station was told to end");
        if (targets.window != nullptr) {
            MainWindow* window = targets.window;
            QMetaObject::invokeMethod(
                window, [window] { window->close(); }, Qt::QueuedConnection);
        }
    }
    std::this_thread::sleep_until(deadline);
    static const char text[] =
        "nimbrel: the station did not end within 1 s of the signal (a device does not answer); "
        "ending now, PTT dropped\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    std::_Exit(1);
}

#ifdef _WIN32
// Ctrl-C or Ctrl-Break in the console the station was started from, or that console closed:
// Windows calls the handler on a thread of its own.
SignalTargets* consoleTargets = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
    EndOnSignal(*consoleTargets);
}
#else
int signalPipe[2] = {-1, -1};
constexpr char SignalByte = 1;
constexpr char EndByte = 0;

extern "C" void OnTerminationSignal(int) {
    // Only async-signal-safe work here: the signal thread picks the byte up.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &SignalByte, 1);
}

// Waits for a termination signal, then ends the station; at the normal end it is told to stop
// by EndByte.
void WatchSignals(int fd, SignalTargets& targets) {
    char byte = EndByte;
    for (;;) {
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1 || byte == EndByte)
            return;
        break;
    }
    EndOnSignal(targets);
}
#endif

}  // namespace

int RunStation(QApplication& app, Station& station, StationDevices& devices,
               CaptureWindowSteps* captureWindow) {
    app.setQuitOnLastWindowClosed(false);

    MainWindow window(station, devices);
    window.onDestroyed = [] { QCoreApplication::exit(0); };
    window.SetCaptureWindow(captureWindow);
    // The remembered settings, under the organisation and application that the view and
    // identification settings use too.
    QSettings settings(QString::fromLatin1(SettingsOrganisation),
                       QString::fromLatin1(SettingsApplication));
    window.UseSettings(&settings);

    // From here on a termination signal closes the window, also while a start-up box is open.
    static SignalTargets targets;
    {
        std::lock_guard<std::mutex> lock(targets.mutex);
        targets.window = &window;
        targets.devices = &devices;
    }
#ifdef _WIN32
    consoleTargets = &targets;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    std::thread watcher;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        try {
            watcher = std::thread(WatchSignals, signalPipe[0], std::ref(targets));
        } catch (const std::system_error&) {
        }
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (watcher.joinable()) {
            for (int signal : {SIGINT, SIGTERM, SIGHUP})
                sigaction(signal, &action, nullptr);
        }
    }
#endif

    window.OnCreate();
    int code = 0;
    if (!window.Destroyed()) {
        window.show();
        window.CreatePictureWindow();
        window.CreateLevelBar();
        code = app.exec();
    }

    {
        std::lock_guard<std::mutex> lock(targets.mutex);
        targets.window = nullptr;
        targets.devices = nullptr;
    }
    // From here on a signal ends the process at once, as by default.
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
#else
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_DFL);
    if (watcher.joinable()) {
        // After a signal the watcher keeps its deadline, to the end of the process; otherwise it
        // is told to stop.
        [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &EndByte, 1);
        watcher.detach();
    }
#endif
    return code;
}

}  // namespace nimbrel
