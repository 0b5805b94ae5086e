// SPDX-License-Identifier: GPL-3.0-or-later
// rigctld for tests; see rigctld_process.h.
#include "tests/platform/rigctld_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

extern char** environ;

namespace nimbrel::testing {
namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

bool Listening(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(port);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

}  // namespace

int RigctldProcess::FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool RigctldProcess::Start() {
    port_ = FreePort();
    if (port_ <= 0)
        return false;
    const std::string portText = std::to_string(port_);
    const char* argv[] = {"rigctld",        "-m",   "1", "-P", "RIG", "-T", "127.0.0.1", "-t",
                          portText.c_str(), nullptr};
    if (posix_spawnp(&pid_, "rigctld", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        pid_ = -1;
        return false;
    }
    // Up means serving, not only listening: on a cold machine a client that came as soon as the
    // port listened was once turned away. A whole rigctl round trip reads the dummy radio's PTT.
    for (int i = 0; i < 60; ++i) {
        if (Listening(port_) && PttState() == "0")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void RigctldProcess::Signal(int signal) {
    if (pid_ > 0)
        kill(pid_, signal);
}

void RigctldProcess::Stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGCONT);  // a frozen daemon would never see the SIGTERM
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string RigctldProcess::PttState() const {
    const std::string command =
        "rigctl -m 2 -r 127.0.0.1:" + std::to_string(port_) + " t 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return "?";
    char line[64] = {};
    const bool got = fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    std::string s = got ? line : "?";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

}  // namespace nimbrel::testing
