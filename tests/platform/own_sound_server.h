// SPDX-License-Identifier: GPL-3.0-or-later
// A private sound server of one test's own (scripts/private-pulse.sh in a folder of its own), for
// tests that kill it: the shared server of the other sound tests is never touched. Stopped and
// removed when the test ends. NIMBREL_SOURCE_DIR names the source tree.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace nimbrel::testing {

// A private sound server of one test's own, stopped and removed when the test ends.
class OwnSoundServer {
  public:
    OwnSoundServer() {
        static int count = 0;  // one test may hold several
        dir_ =
            "/tmp/nimbrel-fault-pulse-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    }
    ~OwnSoundServer() {
        Signal(SIGCONT);  // a frozen server is thawed so that it can be stopped
        Script("stop");
    }
    bool Start() { return Script("start"); }
    // Ends the server as a crash would.
    void Kill() { Signal(SIGKILL); }
    // A server that hangs: SIGSTOP, and SIGCONT to thaw it.
    void Freeze() { Signal(SIGSTOP); }
    void Thaw() { Signal(SIGCONT); }
    std::vector<std::string> Environment() const {
        return {"XDG_RUNTIME_DIR=" + dir_, "PULSE_SERVER=unix:" + dir_ + "/pulse/native"};
    }
    // Points this process's own sound at the server.
    void UseInProcess() const {
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + dir_ + "/pulse/native").c_str(), 1);
    }

  private:
    void Signal(int signal) {
        std::ifstream pid(dir_ + "/pulse/pid");
        pid_t p = 0;
        if (pid >> p && p > 0)
            kill(p, signal);
    }
    bool Script(const char* action) {
        const std::string command = std::string(NIMBREL_SOURCE_DIR "/scripts/private-pulse.sh ") +
                                    action + " " + dir_ + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    std::string dir_;
};

}  // namespace nimbrel::testing
