// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of nimbrel-cli, one file each.
#pragma once

#include <string>
#include <vector>

namespace nimbrel::cli {

extern const char* const EncodeHelp;
int RunEncode(const std::vector<std::string>& args);

extern const char* const DecodeHelp;
int RunDecode(const std::vector<std::string>& args);

// On the sound card, built with the platform layer (NIMBREL_CLI_LIVE).
extern const char* const TransmitHelp;
int RunTransmit(const std::vector<std::string>& args);

extern const char* const ReceiveHelp;
int RunReceive(const std::vector<std::string>& args);

extern const char* const DevicesHelp;
int RunDevices(const std::vector<std::string>& args);

}  // namespace nimbrel::cli
