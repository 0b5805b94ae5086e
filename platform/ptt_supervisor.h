// SPDX-License-Identifier: GPL-3.0-or-later
// The PTT supervisor: owns the station's PTT port on a thread of its own, so that whatever the
// window's thread is doing (a box open, a device stop that hangs, a file that blocks) the radio
// is let go of when it should be. Every open, switch and close of the port runs on that thread,
// in the order asked; the callers wait for each only up to a bound.
//
// While keyed it watches, every SupervisorWatchMs: the transmit time-out, the transmitter's own
// fault (its sound output failed or stalled), a drop asked for from anywhere (a termination
// signal), and every PttCheckMs whether the port still answers. On any of them it drops PTT at
// once, trying a release that a rigctld did not take again (ReleasePtt), and keeps the reason
// for the window, which then switches the transmitter off and says why. On its end it drops PTT
// and closes the port.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/ptt.h"

namespace nimbrel {

inline constexpr int SupervisorWatchMs = 50;
// How long a caller waits for a switch or a close, and for an open (which may wait on a rigctld
// that does not answer).
inline constexpr int SupervisorSwitchWaitMs = 1500;
inline constexpr int SupervisorOpenWaitMs = 4000;

class PttSupervisor {
  public:
    // transmitterFault is asked from the supervisor's thread while keyed: why the transmitter's
    // sound failed, empty while it plays. setup, when given, prepares the port on the supervisor's
    // thread before anything else (tests put doubles into it there).
    explicit PttSupervisor(std::function<std::string()> transmitterFault = {},
                           std::function<void(PttPort&)> setup = {});
    ~PttSupervisor();
    PttSupervisor(const PttSupervisor&) = delete;
    PttSupervisor& operator=(const PttSupervisor&) = delete;

    // OpenPttPort on the supervisor's thread with these lines: 1 on success, 0 on failure (Error
    // says why; also when the supervisor could not do it in time).
    int Open(std::string_view name, const PttLines& lines);
    // SetPtt. Keying starts the watch with the time-out (0: none); releasing ends it.
    void Key(int on, int timeoutSeconds = 0);
    // Why the last Open failed.
    std::string Error() const;
    // Why the supervisor dropped PTT by itself in the current transmission; empty while keyed
    // as wanted and after the next Key(1).
    std::string Dropped() const;
    // Why the open port stopped working, as its checks found; empty while it works.
    std::string PortFault() const;
    // Drops PTT as soon as the supervisor's thread can, with why as the reason; safe from any
    // thread, and waits for nothing.
    void DropNow(const std::string& why);
    // Whether PTT is keyed as the supervisor sees it.
    bool Keyed() const;

  private:
    using Clock = std::chrono::steady_clock;
    // Runs job on the supervisor's thread and waits up to waitMs for it; false when it did not
    // run in time (it still runs later, in order).
    bool Run(std::function<void()> job, int waitMs);
    void Loop();
    void Watch();
    void Drop(const std::string& why);

    std::function<std::string()> transmitterFault_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::string error_;
    std::string dropped_;
    std::string portFault_;
    std::string dropAsked_;
    bool keyed_ = false;

    // The supervisor thread's alone.
    PttPort port_;
    std::string name_;
    Clock::time_point deadline_{};
    bool timed_ = false;
    int timeoutSeconds_ = 0;
    Clock::time_point nextCheck_{};

    std::thread thread_;
};

}  // namespace nimbrel
