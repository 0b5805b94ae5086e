// SPDX-License-Identifier: GPL-3.0-or-later
// Capture intake; see capture_intake.h.
#include "platform/capture_intake.h"

#include <cstring>

#include "platform/bounded_stop.h"

namespace nimbrel {

int StartCapture(CaptureIntake& intake) {
    StopCapture(intake);
    intake.CaptureReadOffset = 0;
    intake.error.clear();
    intake.lapped = 0;
    intake.drained = 0;
    intake.ring = intake.openRing(intake.error);
    if (!intake.ring) {
        if (intake.error.empty())
            intake.error = "the sound input could not be opened";
        return 1;
    }
    if (intake.ring->Start() != RingOk) {
        intake.error = "the sound input would not start recording";
        intake.ring.reset();
        return 1;
    }
    return 0;
}

void StopCapture(CaptureIntake& intake) {
    if (!intake.ring)
        return;
    // Off the caller's thread, with a bound: on a sound server that stopped answering the stop
    // can wait without end.
    RunBoundedStop([ring = std::shared_ptr<CaptureRing>(std::move(intake.ring))]() mutable {
        ring->Stop();
        ring.reset();
    });
}

std::string CaptureFault(CaptureIntake& intake) {
    return intake.ring ? intake.ring->Failure() : std::string();
}

void DrainCapture(CaptureIntake& intake, const CaptureSink& sink) {
    if (!intake.ring)
        return;
    std::uint32_t position = 0;
    if (intake.ring->GetCurrentPosition(position) != RingOk)
        return;
    const std::uint32_t span = CaptureSpan(intake.CaptureReadOffset, position,
                                           static_cast<std::uint32_t>(CaptureRingSize));
    // Asked after the position: the count covers at least the bytes up to it.
    const std::uint64_t written = intake.ring->Written();
    RingRegions r;
    if (intake.ring->Lock(intake.CaptureReadOffset, span, r) != RingOk)
        return;
    intake.copy.resize(CaptureRingSize);
    std::memcpy(intake.copy.data(), r.part1, r.bytes1);
    if (r.bytes2 != 0)
        std::memcpy(intake.copy.data() + r.bytes1, r.part2, r.bytes2);
    const std::size_t first = r.bytes1, second = r.bytes2;
    intake.ring->Unlock(r);
    intake.CaptureReadOffset = position;
    if (written != 0) {
        // More than a ring's worth written since the last drain: the newest bytes are here, the
        // older ones were overwritten before they were read.
        if (written - intake.drained > CaptureRingSize) {
            ++intake.lapped;
            intake.drained = written;
        } else {
            intake.drained += span;
        }
    }
    sink(intake.copy.data(), first);
    if (second != 0)
        sink(intake.copy.data() + first, second);
}

std::uint64_t CaptureOverruns(const CaptureIntake& intake) {
    return (intake.ring ? intake.ring->Overruns() : 0) + intake.lapped;
}

void DrainCapture(CaptureIntake& intake, Receiver& rx) {
    // ProcessBytes runs each byte through ProcessSample as byte - 128, block by block, with the
    // same results bit for bit.
    DrainCapture(intake, [&rx](const std::uint8_t* bytes, std::size_t count) {
        ProcessBytes(rx, bytes, count);
    });
}

}  // namespace nimbrel
