// SPDX-License-Identifier: GPL-3.0-or-later
// Test doubles of the platform interfaces: sound rings whose cursor the test moves by hand and
// whose calls can be made to fail, serial lines and a rig that record what was switched.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rig_control.h"
#include "platform/serial_lines.h"
#include "platform/sound_rings.h"

namespace nimbrel::testing {

// Every call a double sees, in order; shared by all doubles of one test and safe across threads.
class CallLog {
  public:
    void Add(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// What a fake ring should refuse. Set by the test before or while the ring is used.
struct RingFaults {
    std::atomic<bool> play{false};
    std::atomic<bool> position{false};
    std::atomic<bool> lock{false};
    // The stream stopped by itself: positions fail and Failure says so.
    std::atomic<bool> gone{false};
};

class FakeOutputRing final : public OutputRing {
  public:
    FakeOutputRing(CallLog& log, RingFaults& faults) : log_(log), faults_(faults) {}
    ~FakeOutputRing() override { log_.Add("destroyed"); }

    int Play() override {
        log_.Add("Play");
        return faults_.play ? RingDeviceError : RingOk;
    }
    void Stop() override { log_.Add("Stop"); }
    int GetCurrentPosition(std::uint32_t& playCursor) override {
        if (faults_.position || faults_.gone)
            return RingDeviceError;
        playCursor = cursor.load();
        return RingOk;
    }
    std::string Failure() override { return faults_.gone ? "the sound output stopped" : ""; }
    int Lock(std::size_t offset, std::size_t length, RingRegions& regions) override {
        log_.Add("Lock " + std::to_string(offset) + " " + std::to_string(length));
        if (faults_.lock)
            return RingDeviceError;
        return buffer.Lock(offset, length, regions);
    }
    void Unlock(const RingRegions& regions) override { buffer.Unlock(regions); }

    std::atomic<std::uint32_t> cursor{0};
    LoopingBuffer buffer{OutputRingSize, SilenceByte};

  private:
    CallLog& log_;
    RingFaults& faults_;
};

class FakeCaptureRing final : public CaptureRing {
  public:
    FakeCaptureRing(CallLog& log, RingFaults& faults) : log_(log), faults_(faults) {}
    ~FakeCaptureRing() override { log_.Add("destroyed"); }

    int Start() override {
        log_.Add("Start");
        return faults_.play ? RingDeviceError : RingOk;
    }
    void Stop() override { log_.Add("Stop"); }
    int GetCurrentPosition(std::uint32_t& readPosition) override {
        if (faults_.position)
            return RingDeviceError;
        readPosition = position;
        return RingOk;
    }
    int Lock(std::size_t offset, std::size_t length, RingRegions& regions) override {
        log_.Add("Lock " + std::to_string(offset) + " " + std::to_string(length));
        if (faults_.lock)
            return RingDeviceError;
        return buffer.Lock(offset, length, regions);
    }
    void Unlock(const RingRegions& regions) override {
        log_.Add("Unlock " + std::to_string(regions.bytes1) + " " + std::to_string(regions.bytes2));
        buffer.Unlock(regions);
    }

    std::uint64_t Written() const override { return written; }

    std::uint32_t position = 0;
    std::uint64_t written = 0;  // 0: not counted
    LoopingBuffer buffer{CaptureRingSize, SilenceByte};

  private:
    CallLog& log_;
    RingFaults& faults_;
};

// Records "open DEVICE", "RTS 1", "DTR 0", "close DEVICE".
class FakeSerialLines final : public SerialLines {
  public:
    FakeSerialLines(CallLog& log, std::string device) : log_(log), device_(std::move(device)) {
        log_.Add("open " + device_);
    }
    ~FakeSerialLines() override { log_.Add("close " + device_); }
    bool SetRts(bool on) override {
        log_.Add(std::string("RTS ") + (on ? "1" : "0"));
        return true;
    }
    bool SetDtr(bool on) override {
        log_.Add(std::string("DTR ") + (on ? "1" : "0"));
        return true;
    }

  private:
    CallLog& log_;
    std::string device_;
};

// Records "rig open HOST:PORT", "PTT 1", "rig close".
class FakeRig final : public RigPtt {
  public:
    FakeRig(CallLog& log, const std::string& host, int port) : log_(log) {
        log_.Add("rig open " + host + ":" + std::to_string(port));
    }
    ~FakeRig() override { log_.Add("rig close"); }
    bool SetPtt(bool on) override {
        log_.Add(std::string("PTT ") + (on ? "1" : "0"));
        return true;
    }

  private:
    CallLog& log_;
};

}  // namespace nimbrel::testing
