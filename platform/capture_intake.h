// SPDX-License-Identifier: GPL-3.0-or-later
// Capture intake: keeps the sound card input running into the CaptureRing (3.0 s of 8-bit mono)
// and, at every drain, hands each byte captured since the previous drain to the receiver as
// byte - 128, in capture order.
//
// Everything here runs on the caller's (user-interface) thread; the sound card fills the ring on
// its own, and the read position and Lock/Unlock are the only coordination with it. A drain holds
// the ring's lock only to copy the new bytes out: the receive chain (decoding, painting, writing
// pictures) runs after the unlock, so the sound card's callback never waits on it.
//
// A drain that comes so late that the sound card has written more than the whole ring since the
// last one has lost sound: it is counted with the ring's own overruns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound_rings.h"
#include "core/rx/receiver.h"

namespace nimbrel {

struct CaptureIntake {
    std::unique_ptr<CaptureRing> ring;
    // Offset up to which samples have been handed on; 0 after every StartCapture.
    std::uint32_t CaptureReadOffset = 0;

    // Opens the sound input: the real PortAudio ring unless a test puts a double here.
    std::function<std::unique_ptr<CaptureRing>(std::string&)> openRing = OpenCaptureRing;
    // Why the last StartCapture failed, for the user.
    std::string error;
    // The drains since StartCapture that came after the ring was lapped, and the bytes the ring
    // had written up to the last drain's read position.
    std::uint64_t lapped = 0;
    std::uint64_t drained = 0;
    // Where a drain copies the new bytes before handing them on.
    std::vector<std::uint8_t> copy;
};

// Captured sound lost since StartCapture: the ring's overruns and the drains that came too late.
std::uint64_t CaptureOverruns(const CaptureIntake& intake);

// 0 when capture runs, 1 when a step failed (nothing is left open then). A capture that is still
// running is stopped first.
int StartCapture(CaptureIntake& intake);

// Stops and releases the ring, waiting for that at most DeviceStopBoundMs (a stop that hangs goes
// on by itself; see bounded_stop.h). Does nothing when capture is not running.
void StopCapture(CaptureIntake& intake);

// Hands every sample captured since the last drain to sink, as the bytes captured, in one or two
// spans in capture order. A failing position read or lock ends the drain with nothing handed on
// and CaptureReadOffset as it was.
using CaptureSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
void DrainCapture(CaptureIntake& intake, const CaptureSink& sink);

// Why running capture stopped by itself (the sound server went away, the device was unplugged);
// empty while it runs as it should and while it is stopped. A drain hands nothing on then.
std::string CaptureFault(CaptureIntake& intake);

// Hands every sample captured since the last drain to rx. A failing position read or lock ends the
// drain with nothing handed on and CaptureReadOffset as it was.
void DrainCapture(CaptureIntake& intake, Receiver& rx);

// The span from offset to position in a ring of size bytes, in unsigned 32-bit arithmetic:
// always less than size when both lie inside the ring.
inline std::uint32_t CaptureSpan(std::uint32_t offset, std::uint32_t position, std::uint32_t size) {
    return position >= offset ? position - offset : size - offset + position;
}

}  // namespace nimbrel
