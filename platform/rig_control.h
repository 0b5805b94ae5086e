// SPDX-License-Identifier: GPL-3.0-or-later
// Rig control: PTT over CAT for radios that are keyed by command rather than by serial lines,
// through Hamlib: either its network rig daemon rigctld (Hamlib model 2), or Hamlib itself
// talking to the radio of a given model on its control port, as rigctld would.
//
// Every wait on a daemon that accepted the connection is bounded: each command is answered within
// RigCommandTimeoutMs or fails, with no retry, so a daemon that never answers is reported within
// about 1.5 s (the opening handshake asks twice) and a frozen one holds nobody up for longer than
// one command. A command that failed marks the daemon lost: later commands fail at once. (The
// connection itself is Hamlib's: to an unreachable remote host it waits as long as the system.)
#pragma once

#include <memory>
#include <string>
#include <vector>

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

// Opens the radio of Hamlib model number model on its control port (a serial device; Hamlib's
// dummy, model 1, needs none) at baud bits per second, 0 for the model's default. The same
// bounded waits as for rigctld. Null on failure, with the reason in error.
std::unique_ptr<RigPtt> OpenHamlibRig(int model, const std::string& port, int baud,
                                      std::string& error);

// Hamlib's list of radio models (what 'rigctl -l' lists), by maker, then model.
struct RigModel {
    int number;
    std::string maker;
    std::string model;
};
std::vector<RigModel> ListRigModels();

// Whether Hamlib itself is built in: then hamlib:MODEL:PORT keys a radio and ListRigModels lists
// the models. The Windows build has no Hamlib library and reaches radios through rigctld only.
bool HamlibBuiltIn();

}  // namespace nimbrel
