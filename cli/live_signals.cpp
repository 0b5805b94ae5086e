// Stop signals for the live commands; see live_signals.h.
#include "cli/live_signals.h"

#include <signal.h>

#include <atomic>

namespace nimbrel::cli {
namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    stopSignal.store(signal);
}

}  // namespace

void CatchStopSignals() {
    stopSignal.store(0);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
}

bool StopRequested() {
    return stopSignal.load() != 0;
}

}  // namespace nimbrel::cli
