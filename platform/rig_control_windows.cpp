// SPDX-License-Identifier: GPL-3.0-or-later
// Rig control over TCP to rigctld, in rigctld's own protocol, on Winsock; see rig_control.h.
// The Windows build has no Hamlib library: it talks to the daemon as Hamlib's network rig model
// does ("T 1" sets PTT and is answered "RPRT 0"; "t" is answered with the PTT state), with the
// same bounded waits and the same messages. A radio of a Hamlib model is reached through a
// rigctld started for it (Hamlib's Windows build has one).
#include "platform/rig_control.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <string>

namespace nimbrel {
namespace {

std::string SocketError(int code) {
    switch (code) {
        case WSAETIMEDOUT:
            return "Communication timed out";
        case WSAECONNRESET:
        case WSAECONNABORTED:
            return "the connection was closed";
        default:
            return "IO error (" + std::to_string(code) + ")";
    }
}

class SocketRigPtt final : public RigPtt {
  public:
    ~SocketRigPtt() override {
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
    }

    bool Open(const std::string& host, int port, std::string& error) {
        static std::once_flag started;
        static bool winsock = false;
        std::call_once(started, [] {
            WSADATA data;
            winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        });
        path_ = host + ":" + std::to_string(port);
        if (!winsock) {
            error = "rigctld at " + path_ + ": the network is not available";
            return false;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
            error = "rigctld at " + path_ + ": no such host";
            return false;
        }
        for (addrinfo* a = found; a != nullptr && socket_ == INVALID_SOCKET; a = a->ai_next) {
            SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (s == INVALID_SOCKET)
                continue;
            if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0)
                socket_ = s;
            else
                closesocket(s);
        }
        freeaddrinfo(found);
        if (socket_ == INVALID_SOCKET) {
            error = "no rigctld answers at " + path_ + " (start it with: rigctld -m MODEL -r PORT)";
            return false;
        }
        const DWORD timeout = RigCommandTimeoutMs;
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout);
        setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout);
        const BOOL noDelay = TRUE;
        setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                   sizeof noDelay);
        // The handshake: the daemon must answer a command, as Hamlib's opening asks it to.
        std::string answer;
        if (!Ask("t\n", answer)) {
            error = error_;
            return false;
        }
        return true;
    }

    bool SetPtt(bool on) override {
        if (lost_)
            return false;
        std::string answer;
        if (!Ask(on ? "T 1\n" : "T 0\n", answer))
            return false;
        if (answer.rfind("RPRT 0", 0) == 0)
            return true;
        lost_ = true;
        error_ = "rigctld at " + path_ + ": " + (answer.empty() ? "no answer" : answer);
        return false;
    }

    bool Check() override {
        bool on = false;
        return ReadPtt(on);
    }

    bool ReadPtt(bool& on) override {
        if (lost_)
            return false;
        std::string answer;
        if (!Ask("t\n", answer))
            return false;
        if (answer == "0" || answer == "1" || answer == "2" || answer == "3") {
            on = answer != "0";
            return true;
        }
        lost_ = true;
        error_ = "rigctld at " + path_ + ": " + (answer.empty() ? "no answer" : answer);
        return false;
    }

    std::string Error() const override { return error_; }

  private:
    // Sends one command and reads one line of answer; a failure marks the daemon lost.
    bool Ask(const std::string& command, std::string& answer) {
        if (send(socket_, command.data(), static_cast<int>(command.size()), 0) !=
            static_cast<int>(command.size()))
            return Lost(WSAGetLastError());
        answer.clear();
        char c = 0;
        for (;;) {
            const int n = recv(socket_, &c, 1, 0);
            if (n == 0)
                return Lost(WSAECONNRESET);
            if (n < 0)
                return Lost(WSAGetLastError());
            if (c == '\n')
                break;
            if (c != '\r')
                answer += c;
            if (answer.size() > 256)
                return Lost(WSAECONNRESET);
        }
        return true;
    }

    bool Lost(int code) {
        lost_ = true;
        error_ = "rigctld at " + path_ + ": " + SocketError(code);
        return false;
    }

    SOCKET socket_ = INVALID_SOCKET;
    bool lost_ = false;
    std::string path_;
    std::string error_;
};

}  // namespace

std::unique_ptr<RigPtt> OpenRigctld(const std::string& host, int port, std::string& error) {
    auto rig = std::make_unique<SocketRigPtt>();
    if (!rig->Open(host, port, error))
        return nullptr;
    return rig;
}

std::unique_ptr<RigPtt> OpenHamlibRig(int model, const std::string&, int, std::string& error) {
    error = "Hamlib model " + std::to_string(model) +
            ": this Windows build reaches radios through rigctld only (start rigctld -m " +
            std::to_string(model) + " -r PORT and key PTT by rigctld)";
    return nullptr;
}

std::vector<RigModel> ListRigModels() {
    return {};
}

bool HamlibBuiltIn() {
    return false;
}

}  // namespace nimbrel
