// SPDX-License-Identifier: GPL-3.0-or-later
// nimbrel-cli devices: what transmit and receive can be pointed at: the sound outputs and inputs
// the sound system lists (for --output and --input) and the serial ports (for --ptt).
#include <cstdio>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "platform/device_lists.h"
#include "platform/rig_control.h"

namespace nimbrel::cli {

const char* const DevicesHelp =
    "usage: nimbrel-cli devices\n"
    "\n"
    "Lists the sound outputs (transmit --output ID), the sound inputs (receive --input ID) and\n"
    "the serial ports (transmit --ptt PORT) that this machine has, each by its id and a\n"
    "description. The default device is the one used without --output or --input. Devices\n"
    "named pulse:NAME are the sound server's (PulseAudio or PipeWire): a radio's USB sound card\n"
    "shows among them. Without a running sound server the default devices cannot be used;\n"
    "the list then says so.\n";

namespace {

void PrintList(const char* title, const std::vector<ListedDevice>& devices) {
    std::printf("%s\n", title);
    if (devices.empty())
        std::printf("  (none)\n");
    for (const ListedDevice& d : devices)
        std::printf("  %-32s %s\n", d.id.empty() ? "(default)" : d.id.c_str(),
                    d.description.c_str());
}

}  // namespace

int RunDevices(const std::vector<std::string>& argv) {
    Arguments args({}, {});
    std::string problem;
    if (!args.Parse(argv, problem))
        return UsageError("devices", problem);
    if (!args.positional().empty())
        return UsageError("devices", "takes no arguments");
    // Without a sound server the default devices, which are reached through it, cannot be
    // opened: they are not offered, and the list says why.
    const bool server = SoundServerAnswers();
    for (const SoundDirection direction : {SoundDirection::Output, SoundDirection::Input}) {
        std::vector<ListedDevice> devices = ListSoundDevices(direction);
        if (!server)
            std::erase_if(devices, [](const ListedDevice& d) { return d.id.empty(); });
        PrintList(direction == SoundDirection::Output ? "sound outputs (transmit --output ID):"
                                                      : "sound inputs (receive --input ID):",
                  devices);
        if (!server)
            std::printf(
                "  the sound server (PulseAudio or PipeWire) is not running: start it, "
                "or log in to a desktop session\n");
    }
    std::vector<ListedDevice> ports = ListSerialPorts();
    ports.push_back({"rigctld[:HOST:PORT]", "Hamlib's rigctld, keying over CAT (default " +
                                                std::string(DefaultRigctldHost) + ":" +
                                                std::to_string(DefaultRigctldPort) + ")"});
    if (HamlibBuiltIn())
        ports.push_back({"hamlib:MODEL:PORT[:BAUD]",
                         "Hamlib keying the radio over CAT on its control port ('rigctl -l' "
                         "lists the models)"});
    PrintList("PTT ports (transmit --ptt PORT):", ports);
    return 0;
}

}  // namespace nimbrel::cli
