// SPDX-License-Identifier: GPL-3.0-or-later
// rigctld's dummy radio (Hamlib model 1, PTT by CAT) on a free local port, for one test; its
// PTT is read back by a separate rigctl client.
#pragma once

#include <string>

#include <sys/types.h>

namespace nimbrel::testing {

class RigctldProcess {
  public:
    RigctldProcess() = default;
    RigctldProcess(const RigctldProcess&) = delete;
    RigctldProcess& operator=(const RigctldProcess&) = delete;
    ~RigctldProcess() { Stop(); }

    // Starts rigctld and waits until it answers a client; false when it does not come up.
    bool Start();
    void Stop();
    // SIGSTOP freezes the daemon (it keeps its connections but answers nothing), SIGCONT thaws
    // it, SIGKILL ends it at once.
    void Signal(int signal);
    int port() const { return port_; }
    // "0" or "1" as rigctl reads the dummy radio's PTT, "?" when it cannot.
    std::string PttState() const;

    // A local TCP port nothing listens on right now.
    static int FreePort();

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace nimbrel::testing
