// SPDX-License-Identifier: GPL-3.0-or-later
// What the station window needs from the sound card and the PTT port: the transmitter (sound
// output and its feeder thread), the PTT port's RTS and DTR, sound capture into the receive
// chain, and the lists of devices to choose from. The real implementation is a thin adapter over
// the platform layer; the tests use a double that records each call and can be told to fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_lists.h"
#include "core/rx/receiver.h"
#include "platform/ptt_lines.h"
#include "core/tx/synthesiser.h"

namespace nimbrel {

// What the station settings offer to choose from.
struct DeviceLists {
    std::vector<ListedDevice> outputs;
    std::vector<ListedDevice> inputs;
    std::vector<ListedDevice> serialPorts;
};

class StationDevices {
  public:
    virtual ~StationDevices() = default;

    // 1 when the sound output plays and the feeder composes from source, 0 on failure.
    virtual int StartTransmitter(const TxSource& source) = 0;
    virtual void StopTransmitter() = 0;
    // Why the last StartTransmitter failed.
    virtual std::string TransmitterError() const = 0;

    // "COM1:", "COM2:", another port (a serial device path, "rigctld[:HOST:PORT]") or "close".
    // 1 on success, 0 when the port cannot be opened, in which case
    // PttError() says why.
    virtual int OpenPttPort(std::string_view name) = 0;
    virtual void SetPtt(int on) = 0;
    virtual std::string PttError() const = 0;
    // The transmit time-out (seconds, 0 none) that the supervision of the next keying uses: the
    // real devices watch a keyed transmission off the window's thread and drop PTT by themselves
    // on the time-out and on any fault, whatever the window is doing.
    virtual void SetKeyTimeout(int seconds) { (void)seconds; }
    // Why the supervision dropped PTT by itself in this transmission; empty while it did not.
    virtual std::string PttDropped() { return {}; }
    // Drops PTT as soon as possible, from any thread (a termination signal); waits for nothing.
    virtual void DropPttNow(const std::string& why) { (void)why; }

    // 0 when sound capture runs, nonzero when it failed to start.
    virtual int StartCapture() = 0;
    virtual void StopCapture() = 0;
    // Why the last StartCapture failed.
    virtual std::string CaptureError() const = 0;
    // Every sample captured since the last drain, through the receive chain.
    virtual void DrainCapture(Receiver& receiver) = 0;

    // Faults found while running, each empty while all is well. Why the running transmitter's
    // sound output failed; why the open PTT port no longer works (a switch failed, or asking it
    // now fails); why running capture stopped by itself.
    virtual std::string TransmitterFault() { return {}; }
    virtual std::string CheckPtt() { return {}; }
    virtual std::string CaptureFault() { return {}; }
    // Captured sound lost since capture started (overruns, drains that came too late).
    virtual std::uint64_t CaptureOverruns() const { return 0; }
    // Underruns of the sound output in the running or the last transmission.
    virtual std::uint64_t TransmitterUnderruns() const { return 0; }
    // The devices the station settings chose (sound ids as platform/device_lists.h has them,
    // "" the default devices), used from the next StartCapture, StartTransmitter and
    // OpenPttPort on.
    virtual void ChooseDevices(const std::string& input, const std::string& output,
                               const PttLines& lines) = 0;
    virtual DeviceLists ListDevices() const = 0;
};

// The devices of a build without the sound layer: nothing can start.
class UnavailableDevices final : public StationDevices {
  public:
    static constexpr const char* NoSound = "this build has no sound support";

    int StartTransmitter(const TxSource&) override { return 0; }
    void StopTransmitter() override {}
    std::string TransmitterError() const override { return NoSound; }
    int OpenPttPort(std::string_view name) override { return name == "close" ? 1 : 0; }
    void SetPtt(int) override {}
    std::string PttError() const override { return "this build has no serial port support"; }
    int StartCapture() override { return 1; }
    void StopCapture() override {}
    std::string CaptureError() const override { return NoSound; }
    void DrainCapture(Receiver&) override {}
    void ChooseDevices(const std::string&, const std::string&, const PttLines&) override {}
    DeviceLists ListDevices() const override { return {}; }
};

}  // namespace nimbrel
