// The station's real devices: the platform layer's transmitter (sound output and feeder thread),
// PTT port and capture intake, behind the StationDevices interface.
#pragma once

#include "app/station_devices.h"
#include "platform/capture_intake.h"
#include "platform/output_streaming.h"
#include "platform/ptt.h"

namespace nimbrel {

class PlatformDevices final : public StationDevices {
  public:
    int StartTransmitter(const TxSource& source) override {
        return nimbrel::StartTransmitter(transmitter_, source);
    }
    void StopTransmitter() override { nimbrel::StopTransmitter(transmitter_); }
    std::string TransmitterError() const override { return transmitter_.error; }

    int OpenPttPort(std::string_view name) override { return nimbrel::OpenPttPort(ptt_, name); }
    void SetPtt(int on) override { nimbrel::SetPtt(ptt_, on); }
    std::string PttError() const override { return ptt_.error; }

    int StartCapture() override { return nimbrel::StartCapture(intake_); }
    void StopCapture() override { nimbrel::StopCapture(intake_); }
    std::string CaptureError() const override { return intake_.error; }
    void DrainCapture(Receiver& receiver) override { nimbrel::DrainCapture(intake_, receiver); }

    std::string TransmitterFault() override { return nimbrel::TransmitterFault(transmitter_); }
    std::string CheckPtt() override {
        return nimbrel::CheckPtt(ptt_) != 0 ? std::string() : ptt_.fault;
    }
    std::string CaptureFault() override { return nimbrel::CaptureFault(intake_); }
    std::uint64_t TransmitterUnderruns() const override { return transmitter_.underruns.load(); }
    void ChooseDevices(const std::string& input, const std::string& output,
                       const PttLines& lines) override {
        intake_.openRing = [input](std::string& error) { return OpenCaptureDevice(input, error); };
        transmitter_.openRing = [output](std::string& error) {
            return OpenOutputDevice(output, error);
        };
        ptt_.lines = lines;
    }
    DeviceLists ListDevices() const override {
        return {ListSoundDevices(SoundDirection::Output), ListSoundDevices(SoundDirection::Input),
                ListSerialPorts()};
    }

  private:
    Transmitter transmitter_;
    PttPort ptt_;
    CaptureIntake intake_;
};

}  // namespace nimbrel
