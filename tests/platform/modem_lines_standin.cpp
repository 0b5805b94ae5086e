// SPDX-License-Identifier: GPL-3.0-or-later
// Modem-line stand-in for one pseudo-terminal; see modem_lines_standin.h.
#include "tests/platform/modem_lines_standin.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace nimbrel::testing {
namespace {

// Zero matches no descriptor, so until StandInForTerminal names a device, every ioctl goes on to
// the C library.
std::atomic<dev_t> standInDevice{0};
std::atomic<int> lines{0};
std::mutex logMutex;
std::vector<std::string> switches;

// Logs what was asked for, even if the line already stood that way; RTS comes before DTR when one
// request names both.
void Record(int bits, bool on) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (bits & TIOCM_RTS)
        switches.push_back(on ? "RTS 1" : "RTS 0");
    if (bits & TIOCM_DTR)
        switches.push_back(on ? "DTR 1" : "DTR 0");
}

// Compares device numbers rather than descriptors, so every descriptor open on the terminal
// matches, whoever opened it.
bool IsStoodIn(int fd) {
    const dev_t device = standInDevice.load();
    struct stat st;
    return device != 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

}  // namespace

void StandInForTerminal(dev_t device) {
    standInDevice = device;
}
int ModemLines() {
    return lines.load();
}
// Bypasses Record, so LineSwitches shows only switches made through ioctl.
void SetModemLines(int bits) {
    lines = bits;
}
std::vector<std::string> LineSwitches() {
    std::lock_guard<std::mutex> lock(logMutex);
    return switches;
}
void ClearLineSwitches() {
    std::lock_guard<std::mutex> lock(logMutex);
    switches.clear();
}

bool HungUp(int fd) {
    pollfd p{fd, 0, 0};
    // POLLHUP is reported even with no events requested, and the zero timeout keeps poll from
    // waiting.
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

// Answers the modem-line requests for the stood-in terminal: true when answered, with result
// the ioctl's result.
bool ModemIoctl(int fd, unsigned long request, int* bits, int& result) {
    if (request != TIOCMGET && request != TIOCMSET && request != TIOCMBIS && request != TIOCMBIC)
        return false;
    if (bits == nullptr || !IsStoodIn(fd))
        return false;
    result = 0;
    if (HungUp(fd)) {
        // Returning true with -1 keeps the request from reaching the real ioctl; lines and log
        // stay untouched.
        errno = EIO;
        result = -1;
        return true;
    }
    const int mask = TIOCM_RTS | TIOCM_DTR;
    switch (request) {
        case TIOCMGET:
            *bits = lines.load();
            break;
        case TIOCMBIS:
            lines |= *bits & mask;
            Record(*bits, true);
            break;
        case TIOCMBIC:
            lines &= ~(*bits & mask);
            Record(*bits, false);
            break;
        case TIOCMSET:
            // TIOCMSET sets both lines at once, so the bits left out count as switched off:
            // TIOCM_RTS alone logs "RTS 1", then "DTR 0".
            Record(*bits & mask, true);
            Record(~*bits & mask, false);
            lines = *bits & mask;
            break;
    }
    return true;
}

}  // namespace nimbrel::testing

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int result = 0;
    if (nimbrel::testing::ModemIoctl(fd, request, static_cast<int*>(arg), result))
        return result;
    using Ioctl = int (*)(int, unsigned long, ...);
    // RTLD_NEXT finds the next definition after this one; calling ioctl by name here would recurse
    // without end. The static keeps the lookup to the first forwarded call.
    static const Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}
