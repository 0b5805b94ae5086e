// SPDX-License-Identifier: GPL-3.0-or-later
// PTT keying: keys the radio by raising RTS and DTR of a serial port, or by sending PTT on to
// rigctld for radios keyed over CAT, and releases it by dropping them again.
//
// Port names: "COM1:" and "COM2:" (/dev/ttyS0 and /dev/ttyS1 on Linux, COM1 and COM2 on
// Windows; "COMn" with or without the colon, for any n up to 256), any other serial device path
// (/dev/ttyUSB0, ...), "rigctld" (127.0.0.1:4532) or "rigctld:HOST:PORT", "hamlib:MODEL:PORT" or
// "hamlib:MODEL:PORT:BAUD" (Hamlib itself keying the radio of that model over CAT on its control
// port, at the model's own speed or BAUD); "close" closes the port.
// The lines are dropped right after opening and before every close, and a PttPort going away drops
// them too, so PTT always lets go.
//
// Every switch is looked at, and CheckPtt asks whether the open port is still there (a serial
// device that went away, a rigctld that was stopped or no longer answers). A failure is kept in
// fault, for the caller to stop transmitting and say why.
//
// A PttPort is used by one thread at a time (the station's PTT supervisor, or the command line's
// own thread).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ptt_lines.h"
#include "platform/rig_control.h"
#include "platform/serial_lines.h"

namespace nimbrel {

// The transmit time-out: a transmission keyed this long is stopped, as radios' own time-out
// timers do, so that a forgotten station does not stay on the air. 0 means none.
inline constexpr int DefaultTxTimeoutSeconds = 600;
// How often a running transmission asks whether its PTT port is still there.
inline constexpr int PttCheckMs = 500;

// Where a port name leads.
struct PttTarget {
    enum class Kind { Close, Serial, Rigctld, Hamlib, Invalid } kind = Kind::Invalid;
    std::string device;  // Serial: the device to open; Hamlib: the radio's control port
    std::string host;    // Rigctld
    int port = 0;        // Rigctld
    int model = 0;       // Hamlib: the radio's model number
    int baud = 0;        // Hamlib: the control port's speed, 0 for the model's default
};

PttTarget ParsePttName(std::string_view name);

struct PttPort {
    // The open serial port, or null.
    std::unique_ptr<SerialLines> PttHandle;
    // The rigctld connection, or null; at most one of the two is open.
    std::unique_ptr<RigPtt> rig;
    // The serial lines that key the radio, and which way; read by every SetPtt.
    PttLines lines;
    // Why the last OpenPttPort failed, empty after one that succeeded.
    std::string error;
    // Why the open port stopped working (a switch or a check failed); empty while it works.
    std::string fault;
    // The serial device that is open, for the fault text.
    std::string device;

    // Open the lines: the real ones unless a test puts doubles here.
    std::function<std::unique_ptr<SerialLines>(const std::string&, std::string&)> openSerial =
        OpenSerialLines;
    std::function<std::unique_ptr<RigPtt>(const std::string&, int, std::string&)> openRig =
        OpenRigctld;
    std::function<std::unique_ptr<RigPtt>(int, const std::string&, int, std::string&)> openHamlib =
        OpenHamlibRig;

    PttPort() = default;
    PttPort(const PttPort&) = delete;
    PttPort& operator=(const PttPort&) = delete;
    ~PttPort();
};

// Closes whatever is open, then opens name with PTT released: 1 on success, 0 when the port
// cannot be opened (error says why; nothing is open then). "close" only closes and gives 1.
int OpenPttPort(PttPort& ptt, std::string_view name);

// Nonzero raises RTS then DTR (or sends PTT on); 0 drops RTS then DTR (or sends PTT off). Only
// the lines that ptt.lines names are switched, and the other way round when they are inverted.
// Does nothing while no port is open. 1 when done, 0 when a switch failed (fault says why); both
// lines are switched even when the first fails.
int SetPtt(PttPort& ptt, int on);

// 1 while the open port still works (or none is open), 0 once it has gone (fault says why).
int CheckPtt(PttPort& ptt);

// A release that a rigctld (or a radio keyed through Hamlib) did not take (it stalled, or the
// connection broke) is tried again, reconnecting, every PttReleaseRetryMs for up to
// PttReleaseRetryForMs, until the daemon confirms PTT off: a radio left keyed by a daemon that
// hiccuped is worse than a late release.
inline constexpr int PttReleaseRetryMs = 500;
inline constexpr int PttReleaseRetryForMs = 10000;

struct PttRelease {
    bool released = true;  // PTT is down (or no port was open)
    int retries = 0;       // the tries after the first
};

// Drops PTT and makes sure it is down. A serial port gets one switch (the kernel drops its lines
// when the port closes). A rigctld that did not take the release or cannot confirm it is
// reconnected at name and asked again, until it confirms PTT off, retryForMs has passed or
// stopTrying says so. The port stays open; fault keeps the first failure.
PttRelease ReleasePtt(PttPort& ptt, std::string_view name, int retryForMs = PttReleaseRetryForMs,
                      const std::function<bool()>& stopTrying = {});

// Drops the lines and closes the port, if one is open.
void ClosePttPort(PttPort& ptt);

// Whether a port is open.
inline bool PttOpen(const PttPort& ptt) {
    return ptt.PttHandle || ptt.rig;
}

}  // namespace nimbrel
