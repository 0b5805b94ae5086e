// SPDX-License-Identifier: GPL-3.0-or-later
// Bounded device stops; see bounded_stop.h.
#include "platform/bounded_stop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace nimbrel {
namespace {

// Runs a stop on a helper thread and lets the caller give up on it after a bound, while a
// process-wide count keeps track of stops still running. RunBoundedStop raises the count and
// StopEnded lowers it, also for a helper that was left behind. WaitForDeviceStops sleeps until the
// count is zero or its time is up.
std::atomic<int> pendingStops{0};
std::mutex pendingMutex;
std::condition_variable pendingEnded;

void StopEnded() {
    // Lowering the count under the mutex keeps a waiter from missing the notification between its
    // test and its sleep.
    std::lock_guard<std::mutex> lock(pendingMutex);
    pendingStops.fetch_sub(1);
    pendingEnded.notify_all();
}

struct StopState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

}  // namespace

bool RunBoundedStop(std::function<void()> stop, int boundMs) {
    // Shared with the helper, which may outlive this call and still needs both objects.
    auto state = std::make_shared<StopState>();
    auto work = std::make_shared<std::function<void()>>(std::move(stop));
    pendingStops.fetch_add(1);
    std::thread helper;
    try {
        // The count drops before done is set, so a caller that gets true no longer finds this stop
        // among the pending ones.
        helper = std::thread([state, work] {
            (*work)();
            *work = nullptr;
            StopEnded();
            std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
            state->ended.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to spare: stop here and now.
        (*work)();
        *work = nullptr;
        StopEnded();
        return true;
    }
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        // The predicate covers a stop that finished before the wait began, as well as spurious
        // wake-ups.
        done = state->ended.wait_for(lock, std::chrono::milliseconds(boundMs),
                                     [&] { return state->done; });
    }
    if (done) {
        // Setting done is nearly the helper's last act, so this join is short.
        helper.join();
    } else {
        helper.detach();
    }
    return done;
}

// Counted from before the helper starts, so a stop still within its bound is included.
int DeviceStopsPending() {
    return pendingStops.load();
}

bool WaitForDeviceStops(int ms) {
    std::unique_lock<std::mutex> lock(pendingMutex);
    return pendingEnded.wait_for(lock, std::chrono::milliseconds(ms),
                                 [] { return pendingStops.load() == 0; });
}

}  // namespace nimbrel
