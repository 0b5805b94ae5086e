// SPDX-License-Identifier: GPL-3.0-or-later
// Serial lines: the two modem-control lines of a serial port, RTS and DTR, which key a radio's
// PTT. Nothing is ever sent or received on the port. The real implementation runs on QSerialPort
// and needs no Qt event loop.
//
// The port is opened with hang-up-on-close, so that the kernel drops RTS and DTR when the process
// ends however it ends (a crash, SIGKILL). A port that went away while open (a USB adapter pulled
// out, a hung-up terminal) makes the switches fail and Check report it.
#pragma once

#include <memory>
#include <string>

namespace nimbrel {

class SerialLines {
  public:
    virtual ~SerialLines() = default;
    // true when the line was switched; false with the reason in Error.
    virtual bool SetRts(bool on) = 0;
    virtual bool SetDtr(bool on) = 0;
    // Why the last switch or Check failed.
    virtual std::string Error() const { return {}; }
    // true while the port is still there; false with the reason in Error once it has gone.
    virtual bool Check() { return true; }
};

// Opens the serial device (for example /dev/ttyUSB0, or COM3 on Windows) for reading and writing,
// with output flow control off and the port's other settings left to the driver. Null on failure,
// with the reason in error; a port that another program holds is reported as in use.
std::unique_ptr<SerialLines> OpenSerialLines(const std::string& device, std::string& error);

}  // namespace nimbrel
