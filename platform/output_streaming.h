// SPDX-License-Identifier: GPL-3.0-or-later
// Output streaming: plays the transmitted signal through the OutputRing without a gap.
// StartTransmitter opens the sound output, sets the ring playing in a loop and starts the feeder
// thread; the feeder wakes every 50 ms and, whenever the sound queued ahead of the play cursor has
// shrunk to 2500 bytes or less, composes the next frame into the FrameBuffer and copies it into
// the ring at RingWriteOffset. StopTransmitter ends the feeder and releases everything.
//
// The feeder looks at every play-cursor read: once the ring reports that its sound stopped by
// itself (the sound server went away, the device was unplugged) it composes no more and keeps the
// reason, which TransmitterFault hands to the caller; the caller then drops PTT and stops the
// transmitter. The ring's underruns are counted for the caller's summary.
//
// Threads: StartTransmitter and StopTransmitter run on the caller's (user-interface) thread, the
// feeder on its own. The flags are atomics; RingWriteOffset, the FrameBuffer and the Synthesiser
// are the feeder's alone between start and stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sound_rings.h"
#include "core/tx/synthesiser.h"

namespace nimbrel {

// A frame is composed once no more than this many bytes are queued ahead of the play cursor.
inline constexpr int QueueMargin = 2500;
inline constexpr int FeederRunningSleepMs = 50;
inline constexpr int FeederIdleSleepMs = 500;

struct Transmitter {
    // 33750 bytes while the transmitter runs, null while stopped.
    std::unique_ptr<std::uint8_t[]> FrameBuffer;
    std::atomic<int> RingWriteOffset{0};
    std::atomic<int> FeederRunning{0};
    std::atomic<int> FeederStop{0};
    // The play cursor as last read by the feeder; kept when a read fails.
    std::uint32_t PlayCursor = 0;
    std::unique_ptr<OutputRing> ring;
    std::thread feeder;
    Synthesiser synth;
    TxSource source;

    // Wakes the feeder out of its sleep when FeederStop is set.
    std::mutex wakeMutex;
    std::condition_variable wake;

    // Opens the sound output: the real PortAudio ring unless a test puts a double here.
    std::function<std::unique_ptr<OutputRing>(std::string&)> openRing = OpenOutputRing;
    // Why the last StartTransmitter failed, for the user.
    std::string error;
    // Frames composed since the start (for the command line's summary).
    std::atomic<std::uint64_t> framesQueued{0};
    // Underruns of the sound output since the start (the device's own, the feeder's late
    // wake-ups and the frames it could not copy in, after which the ring played old sound); kept
    // after the stop for the summary.
    std::atomic<std::uint64_t> underruns{0};
    std::uint64_t lateFeeds = 0;  // the feeder's alone between start and stop
    // Set by the feeder when the sound output has failed; the reason is in fault.
    std::atomic<int> Faulted{0};
    std::mutex faultMutex;
    std::string fault;

    Transmitter() = default;
    Transmitter(const Transmitter&) = delete;
    Transmitter& operator=(const Transmitter&) = delete;
    // A transmitter still running when its owner goes away is stopped, so that the feeder never
    // outlives the ring and the FrameBuffer it uses.
    ~Transmitter();
};

// 1 when the sound plays and the feeder runs, 0 when a step failed; a failed start leaves
// nothing behind. A transmitter that is still running is stopped first.
int StartTransmitter(Transmitter& tx, const TxSource& source);

// Clears FeederRunning, sets FeederStop, wakes the feeder and waits for it to end (at most one
// 50 ms sleep), and only then stops and releases the ring, waiting for that at most
// DeviceStopBoundMs (see bounded_stop.h), and the FrameBuffer. Does nothing when stopped.
void StopTransmitter(Transmitter& tx);

// Copies length bytes from source into the ring at offset, running on at the ring's start past
// its end. 1 when the whole length was copied, 0 when the lock failed (nothing is copied).
int QueueFrame(OutputRing& ring, const std::uint8_t* source, std::size_t length,
               std::size_t offset);

// One running wake-up of the feeder: reads the play cursor and, when 2500 bytes or less are
// queued, composes and queues one frame and moves RingWriteOffset on. Returns whether a frame
// was queued.
bool FeedOnce(Transmitter& tx);

// The feeder thread's body; returns 0 once FeederStop is set.
int FeederThread(Transmitter& tx);

// Why the running transmitter's sound output failed; empty while it plays as it should.
std::string TransmitterFault(Transmitter& tx);

}  // namespace nimbrel
