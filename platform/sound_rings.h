// SPDX-License-Identifier: GPL-3.0-or-later
// The two sound rings the transmitter and the receiver are written against.
//
// OutputRing: a 22050-byte loop (2.0 s of 8-bit mono at 11025 samples/s) that the sound card
// plays round and round once Play is called, with a play cursor telling how far it has got. A new
// ring holds silence (128), so the first two seconds before the first frame are quiet on air.
//
// CaptureRing: a 33075-byte loop (3.0 s) that the sound card fills round and round once Start is
// called, with a read position up to which the bytes are complete.
//
// Both lock a span as one or two regions (looping_buffer.h). The real rings run on PortAudio's
// default output and input devices; tests replace them with doubles whose cursor they move.
//
// A ring whose sound stopped by itself (the sound server went away, the device was unplugged, or
// the device has not asked for or delivered sound for StallSeconds) says why in Failure, and its
// GetCurrentPosition reports RingDeviceError from then on. Underruns (output: the device found
// nothing to play) and overruns (input: captured sound was lost) are counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/looping_buffer.h"

namespace nimbrel {

inline constexpr std::size_t OutputRingSize = 22050;
inline constexpr std::size_t CaptureRingSize = 33075;
inline constexpr std::uint8_t SilenceByte = 128;
// A running stream whose device has not called for this long counts as failed. A lone stream on
// a null sink can wait about 1.9 s for its first call, which stays below this.
inline constexpr double StallSeconds = 3.0;

class OutputRing {
  public:
    virtual ~OutputRing() = default;
    // Starts playing in a loop from the play cursor; RingOk when the sound runs.
    virtual int Play() = 0;
    // Stops playing at once; the ring keeps its bytes and its play cursor.
    virtual void Stop() = 0;
    // The offset of the byte playing now; RingOk, or an error with playCursor untouched.
    virtual int GetCurrentPosition(std::uint32_t& playCursor) = 0;
    virtual int Lock(std::size_t offset, std::size_t length, RingRegions& regions) = 0;
    virtual void Unlock(const RingRegions& regions) = 0;
    // Why the sound stopped by itself; empty while it plays as it should, and while stopped.
    virtual std::string Failure() { return {}; }
    // Underruns since the ring was opened.
    virtual std::uint64_t Underruns() const { return 0; }
};

class CaptureRing {
  public:
    virtual ~CaptureRing() = default;
    // Starts capturing in a loop from offset 0; RingOk when the sound runs.
    virtual int Start() = 0;
    virtual void Stop() = 0;
    // The offset up to which captured bytes are complete; RingOk, or an error with readPosition
    // untouched.
    virtual int GetCurrentPosition(std::uint32_t& readPosition) = 0;
    virtual int Lock(std::size_t offset, std::size_t length, RingRegions& regions) = 0;
    virtual void Unlock(const RingRegions& regions) = 0;
    // Why capture stopped by itself; empty while it runs as it should, and while stopped.
    virtual std::string Failure() { return {}; }
    // Overruns since the ring was opened.
    virtual std::uint64_t Overruns() const { return 0; }
    // Bytes written into the ring since it started, counted no later than the read position
    // moves (so that a reader can tell it was lapped); 0 from a ring that does not count them.
    virtual std::uint64_t Written() const { return 0; }
};

// The real rings on PortAudio: 8-bit unsigned, 11025 samples/s, mono, the default device. On
// failure they return null and put the reason into error.
std::unique_ptr<OutputRing> OpenOutputRing(std::string& error);
std::unique_ptr<CaptureRing> OpenCaptureRing(std::string& error);
// The same on the device with that id (platform/device_lists.h); "" is the default device.
std::unique_ptr<OutputRing> OpenOutputDevice(const std::string& device, std::string& error);
std::unique_ptr<CaptureRing> OpenCaptureDevice(const std::string& device, std::string& error);

}  // namespace nimbrel
