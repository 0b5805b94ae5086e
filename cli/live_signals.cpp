// SPDX-License-Identifier: GPL-3.0-or-later
// Stop signals for the live commands; see live_signals.h.
#include "cli/live_signals.h"

#include <signal.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>

#include "cli/command.h"

namespace nimbrel::cli {
namespace {

std::atomic<int> stopSignal{0};
std::atomic<int> stopSignals{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifdef _WIN32
// Ctrl-C, Ctrl-Break, the console window closed, the user logging off or the system shutting
// down. The handler runs on a thread of its own; returning TRUE keeps the process alive so that
// the command stops in its own order.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    stopSignal.store(static_cast<int>(event) + 1);
    stopSignals.fetch_add(1);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Windows ends the process when this returns: wait a moment for the command to finish.
        Sleep(4000);
    }
    return TRUE;
}
#else
extern "C" void OnStopSignal(int signal) {
    stopSignal.store(signal);
    stopSignals.fetch_add(1);
}
#endif

}  // namespace

bool ParseRunTime(const Arguments& args, double& seconds) {
    seconds = -1;
    if (!ParseSeconds(args, "--seconds", seconds))
        return false;
    if (seconds == 0) {
        Fail("--seconds",
             "0 would run for no time; give a time up to 86400, or leave --seconds "
             "out to run until Ctrl-C");
        return false;
    }
    return true;
}

bool ParseSeconds(const Arguments& args, const std::string& option, double& seconds) {
    if (!args.Has(option))
        return true;
    const auto s = ParseReal(args.Value(option), 0, 86400);
    if (!s) {
        Fail(option, "'" + args.Value(option) + "' is not a number from 0 to 86400");
        return false;
    }
    seconds = *s;
    return true;
}

void CatchStopSignals() {
    stopSignal.store(0);
    stopSignals.store(0);
#ifdef _WIN32
    static bool installed = false;
    if (!installed)
        installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
#else
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A read of a pipe goes on rather than failing; the commands look at the request between
    // blocks.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
#endif
}

bool StopRequested() {
    return stopSignal.load() != 0;
}

int StopSignalCount() {
    return stopSignals.load();
}

}  // namespace nimbrel::cli
