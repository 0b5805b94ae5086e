// SPDX-License-Identifier: GPL-3.0-or-later
// Device lists on Windows; see device_lists.h. PortAudio's list (portaudio_rings.cpp) is the
// whole sound list: Windows has no sound server beside it. The serial ports are the ones Windows
// lists under HARDWARE\DEVICEMAP\SERIALCOMM, by name (COM1, COM3, ...).
#include "platform/device_lists.h"

#include <windows.h>

#include <algorithm>

namespace nimbrel {

std::vector<ListedDevice> SoundServerDevices(SoundDirection) {
    return {};
}

// The default devices are Windows' own: nothing stands between them and the station.
bool SoundServerAnswers() {
    return true;
}

std::vector<ListedDevice> ListSerialPorts() {
    std::vector<ListedDevice> ports;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t driver[256], name[64];
        DWORD driverLength = 256, nameBytes = sizeof name, type = 0;
        const LONG e = RegEnumValueW(key, i, driver, &driverLength, nullptr, &type,
                                     reinterpret_cast<BYTE*>(name), &nameBytes);
        if (e == ERROR_NO_MORE_ITEMS)
            break;
        if (e != ERROR_SUCCESS || type != REG_SZ)
            continue;
        std::string port;
        for (const wchar_t* c = name; *c != 0 && c < name + nameBytes / sizeof(wchar_t); ++c)
            port += static_cast<char>(*c);
        // The driver's device name says what kind of port it is (\Device\Serial0, \Device\VCP0).
        std::string kind;
        for (const wchar_t* c = driver; *c != 0; ++c)
            kind += static_cast<char>(*c);
        const bool usb = kind.find("Serial") == std::string::npos;
        ports.push_back({port, usb ? "USB serial port" : "serial port"});
    }
    RegCloseKey(key);
    // COM2 before COM10.
    std::sort(ports.begin(), ports.end(), [](const ListedDevice& a, const ListedDevice& b) {
        return a.id.size() != b.id.size() ? a.id.size() < b.id.size() : a.id < b.id;
    });
    return ports;
}

}  // namespace nimbrel
