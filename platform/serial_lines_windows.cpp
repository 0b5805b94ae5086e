// SPDX-License-Identifier: GPL-3.0-or-later
// Serial lines on Win32 (CreateFile, EscapeCommFunction); see serial_lines.h. The Windows build
// has no QSerialPort, and the two lines are all the station needs of a port.
//
// Windows drops RTS and DTR when the last handle to a port closes, also when the process ends
// however it ends, as hang-up-on-close does on POSIX systems.
#include "platform/serial_lines.h"

#include <windows.h>

#include <string>

namespace nimbrel {
namespace {

std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
        nullptr);
    std::string message = n > 0 && text != nullptr ? std::string(text, n) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

// "COM3" and "\\.\COM12" name the same kind of port; ports above COM9 open only by the second.
std::wstring DevicePath(const std::string& device) {
    std::wstring wide(device.begin(), device.end());
    if (wide.rfind(L"\\\\.\\", 0) == 0)
        return wide;
    return L"\\\\.\\" + wide;
}

class Win32SerialLines final : public SerialLines {
  public:
    ~Win32SerialLines() override {
        if (port_ != INVALID_HANDLE_VALUE)
            CloseHandle(port_);
    }

    bool Open(const std::string& device, std::string& error) {
        port_ = CreateFileW(DevicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
        if (port_ == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            // Windows opens a port for one program at a time.
            error = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
                        ? "in use by another program"
                        : SystemMessage(code);
            return false;
        }
        // No output flow control: the lines are ours, not the driver's. The rest of the port's
        // settings stay as the driver has them.
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(port_, &dcb)) {
            error = "cannot read the port's settings: " + SystemMessage(GetLastError());
            return false;
        }
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        if (!SetCommState(port_, &dcb)) {
            error = "cannot set the port's flow control: " + SystemMessage(GetLastError());
            return false;
        }
        return true;
    }

    bool SetRts(bool on) override { return Switch(on ? SETRTS : CLRRTS, "RTS"); }
    bool SetDtr(bool on) override { return Switch(on ? SETDTR : CLRDTR, "DTR"); }
    std::string Error() const override { return error_; }

    // A USB adapter pulled out makes the port's status calls fail.
    bool Check() override {
        DWORD status = 0;
        if (!GetCommModemStatus(port_, &status)) {
            error_ = "the port does not answer: " + SystemMessage(GetLastError());
            return false;
        }
        return true;
    }

  private:
    bool Switch(DWORD function, const char* line) {
        if (EscapeCommFunction(port_, function))
            return true;
        error_ = std::string("switching ") + line + " failed: " + SystemMessage(GetLastError());
        return false;
    }

    HANDLE port_ = INVALID_HANDLE_VALUE;
    std::string error_;
};

}  // namespace

std::unique_ptr<SerialLines> OpenSerialLines(const std::string& device, std::string& error) {
    auto lines = std::make_unique<Win32SerialLines>();
    if (!lines->Open(device, error))
        return nullptr;
    return lines;
}

}  // namespace nimbrel
