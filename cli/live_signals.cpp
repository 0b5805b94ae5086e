// Stop signals for the live commands; see live_signals.h.
#include "cli/live_signals.h"

#include <signal.h>

#include <atomic>

#include "cli/command.h"

namespace nimbrel::cli {
namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    stopSignal.store(signal);
}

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
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A read of a pipe goes on rather than failing; the commands look at the request between
    // blocks.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
}

bool StopRequested() {
    return stopSignal.load() != 0;
}

}  // namespace nimbrel::cli
