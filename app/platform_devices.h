// SPDX-License-Identifier: GPL-3.0-or-later
// The station's real devices: the platform layer's transmitter (sound output and feeder thread),
// PTT port and capture intake, behind the StationDevices interface. The PTT port belongs to a
// supervisor with a thread of its own (platform/ptt_supervisor.h), which also watches the
// transmitter's sound while keyed.
#pragma once

#include "app/station_devices.h"
#include "platform/capture_intake.h"
#include "platform/output_streaming.h"
#include "platform/ptt.h"
#include "platform/ptt_supervisor.h"

namespace nimbrel {

class PlatformDevices final : public StationDevices {
  public:
    PlatformDevices() : supervisor_([this] { return nimbrel::TransmitterFault(transmitter_); }) {}

    int StartTransmitter(const TxSource& source) override {
        return nimbrel::StartTransmitter(transmitter_, source);
    }
    void StopTransmitter() override { nimbrel::StopTransmitter(transmitter_); }
    std::string TransmitterError() const override { return transmitter_.error; }

    int OpenPttPort(std::string_view name) override { return supervisor_.Open(name, lines_); }
    void SetPtt(int on) override { supervisor_.Key(on, keyTimeout_); }
    std::string PttError() const override { return supervisor_.Error(); }
    void SetKeyTimeout(int seconds) override { keyTimeout_ = seconds; }
    std::string PttDropped() override { return supervisor_.Dropped(); }
    void DropPttNow(const std::string& why) override { supervisor_.DropNow(why); }

    int StartCapture() override { return nimbrel::StartCapture(intake_); }
    void StopCapture() override { nimbrel::StopCapture(intake_); }
    std::string CaptureError() const override { return intake_.error; }
    void DrainCapture(Receiver& receiver) override { nimbrel::DrainCapture(intake_, receiver); }

    std::string TransmitterFault() override { return nimbrel::TransmitterFault(transmitter_); }
    std::string CheckPtt() override { return supervisor_.PortFault(); }
    std::string CaptureFault() override { return nimbrel::CaptureFault(intake_); }
    std::uint64_t CaptureOverruns() const override { return nimbrel::CaptureOverruns(intake_); }
    std::uint64_t TransmitterUnderruns() const override { return transmitter_.underruns.load(); }
    void ChooseDevices(const std::string& input, const std::string& output,
                       const PttLines& lines) override {
        intake_.openRing = [input](std::string& error) { return OpenCaptureDevice(input, error); };
        transmitter_.openRing = [output](std::string& error) {
            return OpenOutputDevice(output, error);
        };
        lines_ = lines;
    }
    DeviceLists ListDevices() const override {
        return {ListSoundDevices(SoundDirection::Output), ListSoundDevices(SoundDirection::Input),
                ListSerialPorts()};
    }

  private:
    // The supervisor asks the transmitter for its faults: made after it, gone before it.
    Transmitter transmitter_;
    PttSupervisor supervisor_;
    PttLines lines_;
    int keyTimeout_ = 0;
    CaptureIntake intake_;
};

}  // namespace nimbrel
