// Rig control: PTT through Hamlib's network rig daemon rigctld (Hamlib model 2), for radios that
// are keyed over CAT rather than by serial lines.
#pragma once

#include <memory>
#include <string>

namespace nimbrel {

inline constexpr const char* DefaultRigctldHost = "127.0.0.1";
inline constexpr int DefaultRigctldPort = 4532;

class RigPtt {
  public:
    virtual ~RigPtt() = default;
    // true when the rig took the command.
    virtual bool SetPtt(bool on) = 0;
};

// Connects to rigctld at host:port. Null on failure, with the reason in error.
std::unique_ptr<RigPtt> OpenRigctld(const std::string& host, int port, std::string& error);

}  // namespace nimbrel
