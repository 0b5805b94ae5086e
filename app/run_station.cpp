// Start-up and the main loop; see run_station.h.
#include "app/run_station.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <QApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <csignal>

#include "app/main_window.h"
#include "app/view_settings.h"

namespace nimbrel {

namespace {

#ifdef _WIN32
// Ctrl-C or Ctrl-Break in the console the station was started from, or that console closed: the
// handler runs on a thread of its own and asks the user-interface thread to close the window.
std::atomic<MainWindow*> closingWindow{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD) {
    if (MainWindow* window = closingWindow.load())
        QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
    return TRUE;
}
#else
int signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop picks the byte up.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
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
#ifdef _WIN32
    closingWindow.store(&window);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    std::unique_ptr<QSocketNotifier> notifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
            window.close();
        });
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaction(signal, &action, nullptr);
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

#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    closingWindow.store(nullptr);
#else
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_DFL);
    notifier.reset();
    for (int& fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
#endif
    return code;
}

}  // namespace nimbrel
