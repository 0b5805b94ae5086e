// SPDX-License-Identifier: GPL-3.0-or-later
// The devices a station can choose from: the sound outputs and inputs the sound system lists, and
// the serial ports that can key the radio. Each has an id (what the settings and the command line
// hold) and a description for people.
//
// Sound device ids: "" is the default device (the one the station uses unless told otherwise);
// a name as PortAudio lists it ("pulse", "USB Audio CODEC: - (hw:1,0)", ...); or "pulse:NAME",
// the sound server's (PulseAudio's or PipeWire's) sink or source NAME, reached through ALSA's
// pulse plugin. The sound server's list is where a radio's USB sound card shows on a desktop.
#pragma once

#include <string>
#include <vector>

namespace nimbrel {

enum class SoundDirection { Output, Input };

struct ListedDevice {
    std::string id;
    std::string description;
};

inline constexpr const char* SoundServerPrefix = "pulse:";

// The default device first, then PortAudio's devices of that direction, then the sound server's
// (none when no server answers). Monitors of the server's outputs are listed as inputs.
std::vector<ListedDevice> ListSoundDevices(SoundDirection direction);

// PortAudio's devices of one direction, by name, without its "default".
std::vector<ListedDevice> PortAudioDevices(SoundDirection direction);

// The sound server's sinks (Output) or sources (Input) as "pulse:NAME"; its default device is
// marked in the description. Empty when no server answers.
std::vector<ListedDevice> SoundServerDevices(SoundDirection direction);

// Whether a sound server (PulseAudio, or PipeWire's PulseAudio server) answers; without one the
// default devices, reached through it, cannot be opened.
bool SoundServerAnswers();

// The serial ports the system lists (on-board ports, USB adapters), by device path, with the
// adapter's description and maker where the system knows them.
std::vector<ListedDevice> ListSerialPorts();

}  // namespace nimbrel
