// SPDX-License-Identifier: GPL-3.0-or-later
// PTT keying; see ptt.h.
#include "platform/ptt.h"

#include <charconv>
#include <chrono>
#include <thread>

namespace nimbrel {

// Turns a port name into a target, opens it through the openers held in the PttPort, and keys,
// checks and releases what was opened. SetPtt, CheckPtt and ReleasePtt look at PttHandle first and
// then at rig; with neither set they report success and do nothing. The first failure is kept in
// fault, which makes CheckPtt give 0 until the next OpenPttPort clears it. A malformed name leaves
// the parser before kind is set, so it stays Invalid and OpenPttPort turns it into an error text.
PttTarget ParsePttName(std::string_view name) {
    PttTarget t;
    if (name == "close") {
        t.kind = PttTarget::Kind::Close;
        return t;
    }
    if (name == "rigctld" || name.starts_with("rigctld:")) {
        t.host = DefaultRigctldHost;
        t.port = DefaultRigctldPort;
        // Both "rigctld" and "rigctld:" (8 characters) keep the default host and port; anything
        // longer has to be HOST:PORT.
        if (name.size() > 8) {
            const std::string_view rest = name.substr(8);
            // The last colon splits host from port, so an IPv6 host in brackets works:
            // "[::1]:4533" gives host "::1" and port 4533.
            const std::size_t colon = rest.rfind(':');
            if (colon == std::string_view::npos || colon == 0)
                return t;  // Invalid
            std::string_view host = rest.substr(0, colon);
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            const std::string_view digits = rest.substr(colon + 1);
            int port = 0;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), port);
            // from_chars stops quietly at the first character that is not a digit, so end must be
            // compared too: "4532x" reads as 4532 but is refused.
            if (ec != std::errc{} || end != digits.data() + digits.size() || port < 1 ||
                port > 65535)
                return t;
            t.host = std::string(host);
            t.port = port;
        }
        t.kind = PttTarget::Kind::Rigctld;
        return t;
    }
    if (name.starts_with("hamlib:")) {
        // hamlib:MODEL:PORT[:BAUD]; the port may hold colons itself (COM3: on Windows), so a
        // last field of digits after one is the speed.
        std::string_view rest = name.substr(7);
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            return t;
        const std::string_view digits = rest.substr(0, colon);
        int model = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), model);
        if (ec != std::errc{} || end != digits.data() + digits.size() || model < 1)
            return t;
        rest = rest.substr(colon + 1);
        int baud = 0;
        if (const std::size_t last = rest.rfind(':'); last != std::string_view::npos) {
            const std::string_view speed = rest.substr(last + 1);
            const auto [e, err] = std::from_chars(speed.data(), speed.data() + speed.size(), baud);
            // "hamlib:7:/dev/ttyUSB0:9600" gives the device /dev/ttyUSB0 at 9600, while in
            // "hamlib:7:COM3:" the last field is empty, so the device stays "COM3:" with baud 0.
            if (err == std::errc{} && e == speed.data() + speed.size() && !speed.empty()) {
                if (baud < 1)
                    return t;
                rest = rest.substr(0, last);
            } else {
                // A field such as "9600x" has already put 9600 into baud; it belongs to the device
                // name, so the speed goes back to the model's default.
                baud = 0;
            }
        }
        if (rest.empty())
            return t;
        t.kind = PttTarget::Kind::Hamlib;
        t.model = model;
        t.device = std::string(rest);
        t.baud = baud;
        return t;
    }
    if (name.empty())
        return t;
    t.kind = PttTarget::Kind::Serial;
    // COMn and COMn: (any case) alike, as the window and the guide write them: the n-th serial
    // port, /dev/ttyS(n-1) on Linux.
    std::string_view com = name;
    if (com.size() > 3 && com.back() == ':')
        com.remove_suffix(1);
    int number = 0;
    if (com.size() > 3 && (com.substr(0, 3) == "COM" || com.substr(0, 3) == "com")) {
        const auto [end, ec] = std::from_chars(com.data() + 3, com.data() + com.size(), number);
        // A number out of range or followed by other text is no COM name; 0 sends it on to be used
        // as a device path.
        if (ec != std::errc{} || end != com.data() + com.size() || number < 1 || number > 256)
            number = 0;
    }
    if (number > 0) {
#ifdef _WIN32
        t.device = "COM" + std::to_string(number);
#else
        t.device = "/dev/ttyS" + std::to_string(number - 1);
#endif
        return t;
    }
    // Uses name, not com, so a trailing colon is kept here: "COM300:" is passed on unchanged.
    t.device = std::string(name);
    return t;
}

PttPort::~PttPort() {
    ClosePttPort(*this);
}

namespace {

// Records the first failure only, so a later one does not hide the cause, and returns 0 for the
// caller to pass on. Either PttHandle or rig must be set, since the error text is read from it.
int Faulted(PttPort& ptt) {
    if (ptt.fault.empty())
        ptt.fault = ptt.PttHandle ? ptt.device + ": " + ptt.PttHandle->Error() : ptt.rig->Error();
    return 0;
}

}  // namespace

int SetPtt(PttPort& ptt, int on) {
    if (ptt.PttHandle) {
        const bool level = ptt.lines.Level(on != 0);
        // A line that does not key counts as done without being touched. The two results are taken
        // in separate statements so that a failing RTS does not keep DTR from being switched. With
        // inverted lines, on = 1 gives level false.
        const bool rts = !ptt.lines.rts || ptt.PttHandle->SetRts(level);
        const bool dtr = !ptt.lines.dtr || ptt.PttHandle->SetDtr(level);
        return rts && dtr ? 1 : Faulted(ptt);
    }
    if (ptt.rig)
        return ptt.rig->SetPtt(on != 0) ? 1 : Faulted(ptt);
    return 1;
}

int CheckPtt(PttPort& ptt) {
    // A recorded fault answers for the port without asking it again, so a failed switch shows up
    // at the next check.
    if (!ptt.fault.empty())
        return 0;
    if (ptt.PttHandle)
        return ptt.PttHandle->Check() ? 1 : Faulted(ptt);
    if (ptt.rig)
        return ptt.rig->Check() ? 1 : Faulted(ptt);
    return 1;
}

namespace {

// One release of a rig: PTT off, then read back.
bool RigReleased(RigPtt& rig) {
    // Starts as true so that PTT counts as down only when the rig itself reports it off; accepting
    // the command is not enough.
    bool on = true;
    return rig.SetPtt(false) && rig.ReadPtt(on) && !on;
}

}  // namespace

PttRelease ReleasePtt(PttPort& ptt, std::string_view name, int retryForMs,
                      const std::function<bool()>& stopTrying) {
    PttRelease result;
    if (ptt.PttHandle) {
        result.released = SetPtt(ptt, 0) != 0;
        return result;
    }
    if (!ptt.rig)
        return result;
    if (RigReleased(*ptt.rig))
        return result;
    // RigReleased does not go through Faulted, so the error is saved here, before the retries
    // destroy the rig that holds it.
    if (ptt.fault.empty())
        ptt.fault = ptt.rig->Error();
    result.released = false;
    // The name is parsed again to know where to reconnect, so it has to be the one the port was
    // opened with.
    const PttTarget target = ParsePttName(name);
    if (target.kind != PttTarget::Kind::Rigctld && target.kind != PttTarget::Kind::Hamlib)
        return result;
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(retryForMs);
    // A wait starts only if it can end within the limit: 10000 ms allows at most 20 retries, and
    // less than 500 ms allows none. Time spent connecting counts as well.
    while (Clock::now() + std::chrono::milliseconds(PttReleaseRetryMs) <= end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(PttReleaseRetryMs));
        if (stopTrying && stopTrying())
            break;
        ++result.retries;
        std::string error;
        // The old connection is closed before the new one is opened; assigning alone would open
        // the second while the first still existed.
        ptt.rig.reset();
        ptt.rig = target.kind == PttTarget::Kind::Rigctld
                      ? ptt.openRig(target.host, target.port, error)
                      : ptt.openHamlib(target.model, target.device, target.baud, error);
        // A failed reconnect leaves rig null and the loop goes round again; its error text is
        // dropped, as fault already holds the first failure.
        if (ptt.rig && RigReleased(*ptt.rig)) {
            result.released = true;
            break;
        }
    }
    return result;
}

void ClosePttPort(PttPort& ptt) {
    // The release must come before the resets, since SetPtt does nothing without an open port. Its
    // result is ignored so that the port closes even when the switch fails.
    SetPtt(ptt, 0);
    ptt.PttHandle.reset();
    ptt.rig.reset();
}

int OpenPttPort(PttPort& ptt, std::string_view name) {
    // Closing comes before the clearing because its release may record a fault, whose text uses
    // device; the old port's failure must not be taken for the new one's.
    ClosePttPort(ptt);
    ptt.error.clear();
    ptt.fault.clear();
    ptt.device.clear();
    const PttTarget target = ParsePttName(name);
    switch (target.kind) {
        case PttTarget::Kind::Close:
            return 1;
        case PttTarget::Kind::Invalid:
            ptt.error = "not a PTT port: \"" + std::string(name) + "\"";
            return 0;
        case PttTarget::Kind::Serial:
            ptt.PttHandle = ptt.openSerial(target.device, ptt.error);
            if (!ptt.PttHandle) {
                if (ptt.error.empty())
                    ptt.error = "cannot open";
                ptt.error = target.device + ": " + ptt.error;
                return 0;
            }
            // Set before the first switch below, so that a fault there names the device.
            ptt.device = target.device;
            break;
        case PttTarget::Kind::Rigctld:
            ptt.rig = ptt.openRig(target.host, target.port, ptt.error);
            if (!ptt.rig) {
                if (ptt.error.empty())
                    ptt.error = "rigctld at " + target.host + ":" + std::to_string(target.port) +
                                ": cannot connect";
                return 0;
            }
            break;
        case PttTarget::Kind::Hamlib:
            ptt.rig = ptt.openHamlib(target.model, target.device, target.baud, ptt.error);
            if (!ptt.rig) {
                if (ptt.error.empty())
                    ptt.error = "Hamlib rig " + std::to_string(target.model) + " on " +
                                target.device + ": cannot open";
                return 0;
            }
            break;
    }
    // A port whose lines cannot be switched cannot key the radio.
    if (SetPtt(ptt, 0) == 0) {
        // The port never came into use, so the failure is reported as an open error and fault is
        // left empty.
        ptt.error = ptt.fault;
        ptt.fault.clear();
        ptt.PttHandle.reset();
        ptt.rig.reset();
        return 0;
    }
    return 1;
}

}  // namespace nimbrel
