// Rig control: PTT through Hamlib's network rig daemon rigctld (Hamlib model 2), for radios that
// are keyed over CAT rather than by serial lines.
//
// Every wait on a daemon that accepted the connection is bounded: each command is answered within
// RigCommandTimeoutMs or fails, with no retry, so a daemon that never answers is reported within
// about 1.5 s (the opening handshake asks twice) and a frozen one holds nobody up for longer than
// one command. A command that failed marks the daemon lost: later commands fail at once. (The
// connection itself is Hamlib's: to an unreachable remote host it waits as long as the system.)
#pragma once

#include <memory>
#include <string>

namespace nimbrel {

inline constexpr const char* DefaultRigctldHost = "127.0.0.1";
inline constexpr int DefaultRigctldPort = 4532;
inline constexpr int RigCommandTimeoutMs = 700;

class RigPtt {
  public:
    virtual ~RigPtt() = default;
    // true when the rig took the command; false with the reason in Error.
    virtual bool SetPtt(bool on) = 0;
    // Why the last command failed.
    virtual std::string Error() const { return {}; }
    // Asks the rig for its PTT: true while it answers, false with the reason in Error.
    virtual bool Check() { return true; }
    // Reads the rig's PTT back into on: true while it answers, false with the reason in Error.
    virtual bool ReadPtt(bool& on) {
        on = false;
        return Check();
    }
};

// Connects to rigctld at host:port. Null on failure, with the reason in error.
std::unique_ptr<RigPtt> OpenRigctld(const std::string& host, int port, std::string& error);

}  // namespace nimbrel
