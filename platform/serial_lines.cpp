// Serial lines on QSerialPort; see serial_lines.h.
#include "platform/serial_lines.h"

#include <QSerialPort>
#include <QString>

namespace nimbrel {
namespace {

class QtSerialLines final : public SerialLines {
  public:
    explicit QtSerialLines(const std::string& device) : port_(QString::fromStdString(device)) {}
    ~QtSerialLines() override { port_.close(); }

    // Write-only: nothing is ever read, and a port open for reading would want a read notifier,
    // which needs a Qt event loop the command line does not run.
    bool Open(std::string& error) {
        if (!port_.open(QIODevice::WriteOnly)) {
            error = port_.errorString().toStdString();
            return false;
        }
        // No output flow control: the lines are ours, not the driver's (on Linux: no CRTSCTS).
        port_.setFlowControl(QSerialPort::NoFlowControl);
        return true;
    }

    bool SetRts(bool on) override { return port_.setRequestToSend(on); }
    bool SetDtr(bool on) override { return port_.setDataTerminalReady(on); }

  private:
    QSerialPort port_;
};

}  // namespace

std::unique_ptr<SerialLines> OpenSerialLines(const std::string& device, std::string& error) {
    auto lines = std::make_unique<QtSerialLines>(device);
    if (!lines->Open(error))
        return nullptr;
    return lines;
}

}  // namespace nimbrel
