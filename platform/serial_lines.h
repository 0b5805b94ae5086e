// Serial lines: the two modem-control lines of a serial port, RTS and DTR, which key a radio's
// PTT. Nothing is ever sent or received on the port. The real implementation runs on QSerialPort
// and needs no Qt event loop.
#pragma once

#include <memory>
#include <string>

namespace nimbrel {

class SerialLines {
  public:
    virtual ~SerialLines() = default;
    // true when the line was switched.
    virtual bool SetRts(bool on) = 0;
    virtual bool SetDtr(bool on) = 0;
};

// Opens the serial device (for example /dev/ttyUSB0, or COM3 on Windows) for reading and writing,
// with output flow control off and the port's other settings left to the driver. Null on failure,
// with the reason in error.
std::unique_ptr<SerialLines> OpenSerialLines(const std::string& device, std::string& error);

}  // namespace nimbrel
