// SPDX-License-Identifier: GPL-3.0-or-later
// The PTT supervisor; see ptt_supervisor.h.
#include "platform/ptt_supervisor.h"

#include <memory>
#include <utility>

namespace nimbrel {
namespace {

// Keeps the port work on one thread: callers queue jobs through Run and wait a limited time, and
// Loop runs them in order, calling Watch when the queue is empty. Watch ends a transmission on
// request, at its time-out, on a transmitter fault or when the port fails. port_, name_ and the
// timing fields are used on that thread without a lock; mutex_ guards the queue, the stop flag and
// the texts and keyed state that callers read. A JobState is shared by a waiting caller and its
// job.
struct JobState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool cancelled = false;
};

}  // namespace

PttSupervisor::PttSupervisor(std::function<std::string()> transmitterFault,
                             std::function<void(PttPort&)> setup)
    : transmitterFault_(std::move(transmitterFault)) {
    thread_ = std::thread([this, setup = std::move(setup)] {
        // Runs on the new thread ahead of the first job, so that port_ is prepared by the thread
        // that goes on to use it.
        if (setup)
            setup(port_);
        Loop();
    });
}

PttSupervisor::~PttSupervisor() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Besides ending the loop, this cuts short a release that is still retrying, which would
        // otherwise hold up the join.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool PttSupervisor::Run(std::function<void()> job, int waitMs) {
    // Shared ownership, because the caller may stop waiting and return while the job is still
    // running.
    auto state = std::make_shared<JobState>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back([state, job = std::move(job)] {
            {
                std::lock_guard<std::mutex> stateLock(state->mutex);
                if (state->cancelled)
                    return;
            }
            // Runs without the state's mutex: wait_for needs that mutex to return, so holding it
            // here would keep the caller past waitMs.
            job();
            std::lock_guard<std::mutex> stateLock(state->mutex);
            state->done = true;
            state->ended.notify_all();
        });
    }
    wake_.notify_all();
    std::unique_lock<std::mutex> stateLock(state->mutex);
    // Testing done also covers a job that finished before the wait began, whose notification
    // nobody heard.
    if (state->ended.wait_for(stateLock, std::chrono::milliseconds(waitMs),
                              [&] { return state->done; }))
        return true;
    state->cancelled = true;
    return false;
}

int PttSupervisor::Open(std::string_view name, const PttLines& lines) {
    int result = 0;
    // The result and the copied name belong to the job as well, as it may outlast this call and
    // the caller's string.
    auto opened = std::make_shared<int>(0);
    const std::string wanted(name);
    const bool ran = Run(
        [this, wanted, lines, opened] {
            port_.lines = lines;
            *opened = OpenPttPort(port_, wanted);
            name_ = wanted;
            // Locked only after the port has been opened, so that the getters are not held up by a
            // slow connection.
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = port_.error;
            portFault_.clear();
        },
        SupervisorOpenWaitMs);
    if (ran) {
        result = *opened;
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = "the PTT port is still busy letting go of the last transmission";
    }
    return result;
}

void PttSupervisor::Key(int on, int timeoutSeconds) {
    // A switch that the supervisor could not make in time is made later, in order; the watch
    // and the release go on without the caller.
    Run(
        [this, on, timeoutSeconds] {
            const auto now = Clock::now();
            if (on != 0) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    keyed_ = true;
                    dropped_.clear();
                    // A drop asked for earlier must not end the transmission that starts now.
                    dropAsked_.clear();
                }
                timeoutSeconds_ = timeoutSeconds;
                timed_ = timeoutSeconds > 0;
                // Counted from when the switch is made, not from the call to Key, so time spent in
                // the queue does not shorten the transmission.
                deadline_ = now + std::chrono::seconds(timeoutSeconds);
                // Makes the next Watch check the port at once. The result of SetPtt is not looked
                // at here: a failure stays in port_.fault, and that check finds it and drops.
                nextCheck_ = now;
                SetPtt(port_, 1);
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                keyed_ = false;
            }
            // Must be called without mutex_ held, as the stop test locks it and a std::mutex
            // cannot be locked twice by one thread.
            ReleasePtt(port_, name_, PttReleaseRetryForMs, [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                return stop_;
            });
        },
        SupervisorSwitchWaitMs);
}

std::string PttSupervisor::Error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::string PttSupervisor::Dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

std::string PttSupervisor::PortFault() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return portFault_;
}

bool PttSupervisor::Keyed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keyed_;
}

void PttSupervisor::DropNow(const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An empty dropAsked_ means no request, so an empty reason is replaced by a text.
        dropAsked_ = why.empty() ? std::string("PTT dropped") : why;
    }
    wake_.notify_all();
}

void PttSupervisor::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(SupervisorWatchMs),
                           [this] { return stop_ || !jobs_.empty() || !dropAsked_.empty(); });
            // Jobs go before the stop flag, so what is already queued still runs before the thread
            // ends.
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            } else if (stop_) {
                break;
            }
        }
        if (job) {
            // Called with mutex_ released, because the jobs lock it themselves.
            job();
            continue;
        }
        Watch();
    }
    // The end: PTT down (one try, no retry: the program is going), then the port closes.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        keyed_ = false;
    }
    ClosePttPort(port_);
}

void PttSupervisor::Watch() {
    bool keyed = false;
    std::string asked;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        keyed = keyed_;
        // Taken even when nothing is keyed: a request left in place would keep the wait in Loop
        // from sleeping and would hit the next transmission.
        asked = std::exchange(dropAsked_, {});
    }
    if (!keyed)
        return;
    if (!asked.empty())
        return Drop(asked);
    const auto now = Clock::now();
    if (timed_ && now >= deadline_)
        return Drop("TX time-out after " + std::to_string(timeoutSeconds_) + " s");
    if (transmitterFault_) {
        if (std::string fault = transmitterFault_(); !fault.empty())
            return Drop(fault);
    }
    if (now >= nextCheck_) {
        // Limits the port checks to one per PttCheckMs, however often Loop wakes up.
        nextCheck_ = now + std::chrono::milliseconds(PttCheckMs);
        if (CheckPtt(port_) == 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Kept apart from dropped_, so that a caller can tell a failed port from the other
                // reasons for a drop.
                portFault_ = port_.fault;
            }
            Drop(port_.fault);
        }
    }
}

void PttSupervisor::Drop(const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the release, which may retry for seconds, so that callers see the drop and
        // its reason meanwhile. The next Watch then finds nothing keyed and does not drop again.
        keyed_ = false;
        dropped_ = why;
    }
    ReleasePtt(port_, name_, PttReleaseRetryForMs, [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    });
}

}  // namespace nimbrel
