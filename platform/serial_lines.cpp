// SPDX-License-Identifier: GPL-3.0-or-later
// Serial lines on QSerialPort; see serial_lines.h.
#include "platform/serial_lines.h"

#include <QSerialPort>
#include <QString>

#ifndef _WIN32
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace nimbrel {
namespace {

class QtSerialLines final : public SerialLines {
  public:
    explicit QtSerialLines(const std::string& device)
        : device_(device), port_(QString::fromStdString(device)) {}
    ~QtSerialLines() override { port_.close(); }

    // Write-only: nothing is ever read, and a port open for reading would want a read notifier,
    // which needs a Qt event loop the command line does not run.
    bool Open(std::string& error) {
        if (!port_.open(QIODevice::WriteOnly)) {
            error = OpenError();
            return false;
        }
        // No output flow control: the lines are ours, not the driver's (on Linux: no CRTSCTS).
        port_.setFlowControl(QSerialPort::NoFlowControl);
        return HangUpOnClose(error);
    }

    bool SetRts(bool on) override { return Switched(port_.setRequestToSend(on), "RTS"); }
    bool SetDtr(bool on) override { return Switched(port_.setDataTerminalReady(on), "DTR"); }
    std::string Error() const override { return error_; }

    bool Check() override {
#ifndef _WIN32
        pollfd p{static_cast<int>(port_.handle()), 0, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            error_ = "the port hung up (the device went away)";
            return false;
        }
#endif
        port_.clearError();
        port_.pinoutSignals();
        if (port_.error() != QSerialPort::NoError) {
            error_ = "the port does not answer: " + port_.errorString().toStdString();
            return false;
        }
        return true;
    }

  private:
    bool Switched(bool ok, const char* line) {
        if (!ok)
            error_ =
                std::string("switching ") + line + " failed: " + port_.errorString().toStdString();
        return ok;
    }

    // Qt reports a port held by another program (its lock file, or the kernel's exclusive use)
    // as a permission error; a device we may open is then busy, not forbidden.
    std::string OpenError() const {
        const std::string text = port_.errorString().toStdString();
#ifndef _WIN32
        if (port_.error() == QSerialPort::PermissionError &&
            access(device_.c_str(), R_OK | W_OK) == 0)
            return "in use by another program";
#endif
        return text;
    }

    // The kernel drops RTS and DTR on the last close, also when the process is killed.
    bool HangUpOnClose(std::string& error) {
#ifndef _WIN32
        const int fd = static_cast<int>(port_.handle());
        termios t{};
        if (tcgetattr(fd, &t) != 0) {
            error = "cannot read the port's settings";
            return false;
        }
        t.c_cflag |= HUPCL;
        if (tcsetattr(fd, TCSANOW, &t) != 0) {
            error = "cannot set hang-up-on-close";
            return false;
        }
#else
        (void)error;
#endif
        return true;
    }

    std::string device_;
    QSerialPort port_;
    std::string error_;
};

}  // namespace

std::unique_ptr<SerialLines> OpenSerialLines(const std::string& device, std::string& error) {
    auto lines = std::make_unique<QtSerialLines>(device);
    if (!lines->Open(error))
        return nullptr;
    return lines;
}

}  // namespace nimbrel
