// SPDX-License-Identifier: GPL-3.0-or-later
// Output streaming; see output_streaming.h.
#include "platform/output_streaming.h"

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/bounded_stop.h"

namespace nimbrel {
namespace {

// Sleeps for ms, or less when FeederStop is set meanwhile.
void FeederSleep(Transmitter& tx, int ms) {
    std::unique_lock<std::mutex> lock(tx.wakeMutex);
    tx.wake.wait_for(lock, std::chrono::milliseconds(ms),
                     [&] { return tx.FeederStop.load() != 0; });
}

// Keeps the first failure of the sound output; the feeder composes nothing after it.
void NoteFault(Transmitter& tx) {
    std::string why = tx.ring->Failure();
    if (why.empty())
        return;  // a passing refusal: the cursor keeps its last value
    std::lock_guard<std::mutex> lock(tx.faultMutex);
    if (tx.Faulted.load() == 0) {
        tx.fault = std::move(why);
        tx.Faulted.store(1);
    }
}

}  // namespace

Transmitter::~Transmitter() {
    StopTransmitter(*this);
}

int QueueFrame(OutputRing& ring, const std::uint8_t* source, std::size_t length,
               std::size_t offset) {
    RingRegions r;
    if (ring.Lock(offset, length, r) != RingOk)
        return 0;
    std::memcpy(r.part1, source, r.bytes1);
    if (r.bytes2 != 0)
        std::memcpy(r.part2, source + r.bytes1, r.bytes2);
    ring.Unlock(r);
    return r.bytes1 + r.bytes2 == length ? 1 : 0;
}

bool FeedOnce(Transmitter& tx) {
    if (tx.Faulted.load() != 0)
        return false;
    const std::uint32_t before = tx.PlayCursor;
    if (tx.ring->GetCurrentPosition(tx.PlayCursor) != RingOk) {
        NoteFault(tx);
        if (tx.Faulted.load() != 0)
            return false;
    }
    const int offset = tx.RingWriteOffset.load(std::memory_order_relaxed);
    // A feeder that woke too late finds the play cursor past RingWriteOffset: the ring plays old
    // sound until a frame is queued again, which counts as an underrun.
    const auto ahead = [&](std::uint32_t from, std::uint32_t to) {
        return (to + OutputRingSize - from) % OutputRingSize;
    };
    const std::size_t moved = ahead(before, tx.PlayCursor);
    const std::size_t queuedBefore = ahead(before, static_cast<std::uint32_t>(offset));
    if (tx.framesQueued.load(std::memory_order_relaxed) != 0 && moved > queuedBefore &&
        queuedBefore != 0)
        ++tx.lateFeeds;
    tx.underruns.store(tx.ring->Underruns() + tx.lateFeeds, std::memory_order_relaxed);
    int queued = offset - static_cast<int>(tx.PlayCursor);
    if (queued <= 0)
        queued += static_cast<int>(OutputRingSize);
    if (queued > QueueMargin)
        return false;

    const std::size_t length = ComposeFrame(tx.synth, tx.source, tx.FrameBuffer.get());
    // A frame that could not be copied in leaves old sound in its place, which plays as a gap;
    // RingWriteOffset moves on all the same, so that the frames after it keep their places.
    if (QueueFrame(*tx.ring, tx.FrameBuffer.get(), length, static_cast<std::size_t>(offset)) == 0) {
        ++tx.lateFeeds;
        tx.underruns.store(tx.ring->Underruns() + tx.lateFeeds, std::memory_order_relaxed);
    }
    int next = offset + static_cast<int>(length);
    if (next >= static_cast<int>(OutputRingSize))
        next -= static_cast<int>(OutputRingSize);
    tx.RingWriteOffset.store(next, std::memory_order_relaxed);
    tx.framesQueued.fetch_add(1, std::memory_order_relaxed);
    return true;
}

int FeederThread(Transmitter& tx) {
    if (tx.FeederStop.load() != 0)
        return 0;
    for (;;) {
        if (tx.FeederRunning.load() != 0) {
            FeedOnce(tx);
            FeederSleep(tx, FeederRunningSleepMs);
        } else {
            FeederSleep(tx, FeederIdleSleepMs);
        }
        if (tx.FeederStop.load() != 0)
            return 0;
    }
}

int StartTransmitter(Transmitter& tx, const TxSource& source) {
    StopTransmitter(tx);
    tx.error.clear();

    tx.FrameBuffer.reset(new (std::nothrow) std::uint8_t[FrameBufferSize]);
    if (!tx.FrameBuffer) {
        tx.error = "out of memory for the frame buffer";
        return 0;
    }
    tx.ring = tx.openRing(tx.error);
    if (!tx.ring) {
        if (tx.error.empty())
            tx.error = "the sound output could not be opened";
        tx.FrameBuffer.reset();
        return 0;
    }
    if (tx.ring->Play() != RingOk) {
        tx.error = "the sound output would not start playing";
        tx.ring.reset();
        tx.FrameBuffer.reset();
        return 0;
    }

    tx.source = source;
    tx.PlayCursor = 0;
    tx.framesQueued.store(0);
    tx.underruns.store(0);
    tx.lateFeeds = 0;
    {
        std::lock_guard<std::mutex> lock(tx.faultMutex);
        tx.fault.clear();
        tx.Faulted.store(0);
    }
    tx.RingWriteOffset.store(0);
    tx.FeederRunning.store(1);
    tx.FeederStop.store(0);
    try {
        tx.feeder = std::thread([&tx] { FeederThread(tx); });
    } catch (const std::system_error& e) {
        tx.error = std::string("the feeder thread could not be started: ") + e.what();
        tx.FeederRunning.store(0);
        tx.ring->Stop();
        tx.ring.reset();
        tx.FrameBuffer.reset();
        return 0;
    }
    return 1;
}

void StopTransmitter(Transmitter& tx) {
    tx.FeederRunning.store(0);
    {
        std::lock_guard<std::mutex> lock(tx.wakeMutex);
        tx.FeederStop.store(1);
    }
    tx.wake.notify_all();
    if (tx.feeder.joinable())
        tx.feeder.join();
    if (tx.ring) {
        tx.underruns.store(tx.ring->Underruns() + tx.lateFeeds);
        // The ring stops off the caller's thread, with a bound: on a sound server that stopped
        // answering the stop can wait without end.
        RunBoundedStop([ring = std::shared_ptr<OutputRing>(std::move(tx.ring))]() mutable {
            ring->Stop();
            ring.reset();
        });
    }
    tx.FrameBuffer.reset();
}

std::string TransmitterFault(Transmitter& tx) {
    if (tx.Faulted.load() == 0)
        return {};
    std::lock_guard<std::mutex> lock(tx.faultMutex);
    return tx.fault;
}

}  // namespace nimbrel
