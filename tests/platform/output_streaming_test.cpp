// SPDX-License-Identifier: GPL-3.0-or-later
// Output streaming against a fake OutputRing: when the feeder composes, where frames land in the
// ring, what a failed start leaves, and that stopping never releases what the feeder still uses.
#include "platform/output_streaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

#include "tests/platform/doubles.h"

namespace nimbrel {
namespace {

using testing::CallLog;
using testing::FakeOutputRing;
using testing::RingFaults;

// One frame as the synthesiser composes it from a mid-grey store, for comparing ring contents.
struct Frames {
    TxFrameStore store;
    std::atomic<int> test{0};
    TxSource Source() { return TxSource{&store, &test}; }
    std::vector<std::uint8_t> One() {
        Synthesiser synth;
        std::vector<std::uint8_t> frame(FrameBufferSize);
        frame.resize(ComposeFrame(synth, Source(), frame.data()));
        return frame;
    }
    Frames() {
        for (std::size_t i = 0; i < TxPictureBytes; ++i)
            store.bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
};

// A Transmitter wired to a fake ring, without its thread, so that FeedOnce can be driven by hand.
struct FeederBench {
    CallLog log;
    RingFaults faults;
    Frames frames;
    Transmitter tx;
    FakeOutputRing* ring = nullptr;

    FeederBench() {
        auto r = std::make_unique<FakeOutputRing>(log, faults);
        ring = r.get();
        tx.ring = std::move(r);
        tx.FrameBuffer.reset(new std::uint8_t[FrameBufferSize]);
        tx.source = frames.Source();
    }
    std::vector<std::uint8_t> RingBytes(std::size_t offset, std::size_t length) {
        std::vector<std::uint8_t> out(length);
        ring->buffer.CopyOut(offset, out.data(), length);
        return out;
    }
};

struct FeedCase {
    int writeOffset;
    std::uint32_t playCursor;
    bool composes;
};

std::string FeedName(const FeedCase& c) {
    return "write" + std::to_string(c.writeOffset) + "_cursor" + std::to_string(c.playCursor);
}
// The case's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const FeedCase& c, std::ostream* os) {
    *os << FeedName(c);
}

class FeedMargin : public ::testing::TestWithParam<FeedCase> {};

TEST_P(FeedMargin, ComposesOnlyWhen2500BytesOrLessAreQueued) {
    const FeedCase c = GetParam();
    FeederBench b;
    b.tx.RingWriteOffset = c.writeOffset;
    b.ring->cursor = c.playCursor;
    EXPECT_EQ(FeedOnce(b.tx), c.composes);
    if (c.composes) {
        const auto frame = b.frames.One();
        EXPECT_EQ(b.RingBytes(c.writeOffset, frame.size()), frame);
        EXPECT_EQ(b.tx.RingWriteOffset, (c.writeOffset + 7920) % 22050);
    } else {
        EXPECT_EQ(b.tx.RingWriteOffset, c.writeOffset);
        EXPECT_EQ(b.RingBytes(0, OutputRingSize), std::vector<std::uint8_t>(OutputRingSize, 128));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FeedMargin,
    ::testing::Values(FeedCase{0, 0, false},          // just started: the ring counts as full
                      FeedCase{0, 19550, true},       // 2500 queued
                      FeedCase{0, 19549, false},      // 2501 queued
                      FeedCase{7920, 5420, true},     // 2500 queued
                      FeedCase{7920, 5419, false},    // 2501 queued
                      FeedCase{7920, 7920, false},    // 0 queued counts as a full ring
                      FeedCase{7920, 8000, false},    // cursor overtook: 21970 queued
                      FeedCase{1710, 21260, true},    // queued across the ring's end: 2500
                      FeedCase{1710, 21259, false}),  // 2501
    [](const auto& info) { return FeedName(info.param); });

TEST(Feeder, SuccessiveFramesWrapRingWriteOffset) {
    FeederBench b;
    const auto frame = b.frames.One();
    std::vector<int> offsets;
    for (int k = 0; k < 4; ++k) {
        const int w = b.tx.RingWriteOffset;
        b.ring->cursor = static_cast<std::uint32_t>((w + 22050 - 1000) % 22050);
        ASSERT_TRUE(FeedOnce(b.tx));
        EXPECT_EQ(b.RingBytes(w, frame.size()), frame) << "frame " << k;
        offsets.push_back(b.tx.RingWriteOffset);
    }
    EXPECT_EQ(offsets, (std::vector<int>{7920, 15840, 1710, 9630}));
}

TEST(Feeder, KeepsTheLastPlayCursorWhenItCannotBeRead) {
    FeederBench b;
    b.ring->cursor = 19550;
    b.faults.position = true;
    EXPECT_FALSE(FeedOnce(b.tx));  // the cursor still counts as 0
    b.faults.position = false;
    EXPECT_TRUE(FeedOnce(b.tx));
    b.ring->cursor = 5420;
    b.faults.position = true;
    EXPECT_FALSE(FeedOnce(b.tx));  // 19550 kept: 7920 - 19550 + 22050 = 10420 queued
    b.faults.position = false;
    EXPECT_TRUE(FeedOnce(b.tx));  // 2500 queued
}

TEST(Feeder, AStreamThatStoppedByItselfEndsTheFeedingWithItsReason) {
    FeederBench b;
    b.ring->cursor = 19550;
    EXPECT_TRUE(FeedOnce(b.tx));
    EXPECT_EQ(TransmitterFault(b.tx), "");
    b.faults.gone = true;
    b.ring->cursor = 5420;
    EXPECT_FALSE(FeedOnce(b.tx));
    EXPECT_EQ(TransmitterFault(b.tx), "the sound output stopped");
    b.faults.gone = false;  // nothing more is composed after a fault
    EXPECT_FALSE(FeedOnce(b.tx));
    EXPECT_EQ(b.tx.framesQueued, 1u);
}

TEST(Feeder, AWakeUpTooLateCountsAsAnUnderrun) {
    FeederBench b;
    b.ring->cursor = 19550;
    ASSERT_TRUE(FeedOnce(b.tx));  // queued up to 7920
    b.ring->cursor = 5420;        // in time: 2500 still queued
    ASSERT_TRUE(FeedOnce(b.tx));  // up to 15840
    EXPECT_EQ(b.tx.underruns, 0u);
    b.ring->cursor = 16000;  // past RingWriteOffset: old sound plays
    EXPECT_FALSE(FeedOnce(b.tx));
    EXPECT_EQ(b.tx.underruns, 1u);
}

TEST(Feeder, AdvancesRingWriteOffsetEvenWhenTheLockFails) {
    FeederBench b;
    b.ring->cursor = 19550;
    b.faults.lock = true;
    EXPECT_TRUE(FeedOnce(b.tx));
    EXPECT_EQ(b.tx.RingWriteOffset, 7920);
    EXPECT_EQ(b.RingBytes(0, OutputRingSize), std::vector<std::uint8_t>(OutputRingSize, 128));
    // The frame that did not go in plays as a gap: an underrun.
    EXPECT_EQ(b.tx.underruns.load(), 1u);
}

TEST(QueueFrame, RunsOnAtTheRingStartPastItsEnd) {
    CallLog log;
    RingFaults faults;
    FakeOutputRing ring(log, faults);
    std::vector<std::uint8_t> frame(7920);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i % 251);
    EXPECT_EQ(QueueFrame(ring, frame.data(), frame.size(), 15840), 1);
    std::vector<std::uint8_t> tail(6210), head(1710), rest(22050 - 1710 - 6210);
    ring.buffer.CopyOut(15840, tail.data(), tail.size());
    ring.buffer.CopyOut(0, head.data(), head.size());
    ring.buffer.CopyOut(1710, rest.data(), rest.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), frame.begin()));
    EXPECT_TRUE(std::equal(head.begin(), head.end(), frame.begin() + 6210));
    EXPECT_EQ(rest, std::vector<std::uint8_t>(rest.size(), 128));
}

TEST(QueueFrame, CopiesNothingWhenTheLockFails) {
    CallLog log;
    RingFaults faults;
    FakeOutputRing ring(log, faults);
    const std::vector<std::uint8_t> frame(7920, 7);
    faults.lock = true;
    EXPECT_EQ(QueueFrame(ring, frame.data(), frame.size(), 0), 0);
    faults.lock = false;
    // A span longer than the ring is refused by the ring itself.
    const std::vector<std::uint8_t> huge(OutputRingSize + 1, 7);
    EXPECT_EQ(QueueFrame(ring, huge.data(), huge.size(), 0), 0);
    std::vector<std::uint8_t> all(OutputRingSize);
    ring.buffer.CopyOut(0, all.data(), all.size());
    EXPECT_EQ(all, std::vector<std::uint8_t>(OutputRingSize, 128));
}

// A Transmitter whose sound output is a fake ring the test can reach.
struct FakeOutput {
    CallLog log;
    RingFaults faults;
    std::atomic<FakeOutputRing*> ring{nullptr};
    bool openFails = false;
    void Wire(Transmitter& tx) {
        tx.openRing = [this](std::string& error) -> std::unique_ptr<OutputRing> {
            log.Add("open");
            if (openFails) {
                error = "no device";
                return nullptr;
            }
            auto r = std::make_unique<FakeOutputRing>(log, faults);
            ring = r.get();
            return r;
        };
    }
};

bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(Transmitter, StartsWithTheFeederRunningAndStopsInOrder) {
    FakeOutput out;
    Frames frames;
    Transmitter tx;
    out.Wire(tx);
    ASSERT_EQ(StartTransmitter(tx, frames.Source()), 1);
    EXPECT_EQ(tx.RingWriteOffset, 0);
    EXPECT_EQ(tx.FeederRunning, 1);
    EXPECT_EQ(tx.FeederStop, 0);
    EXPECT_TRUE(tx.feeder.joinable());
    ASSERT_NE(tx.FrameBuffer, nullptr);

    out.ring.load()->cursor = 19550;
    ASSERT_TRUE(WaitFor([&] { return tx.framesQueued >= 1; }));
    StopTransmitter(tx);

    EXPECT_EQ(tx.FeederRunning, 0);
    EXPECT_EQ(tx.FeederStop, 1);
    EXPECT_FALSE(tx.feeder.joinable());
    EXPECT_EQ(tx.ring, nullptr);
    EXPECT_EQ(tx.FrameBuffer, nullptr);
    const auto calls = out.log.Calls();
    EXPECT_EQ(calls.front(), "open");
    EXPECT_EQ(calls.at(1), "Play");
    EXPECT_EQ(calls.at(2), "Lock 0 7920");
    EXPECT_EQ(calls.back(), "destroyed");
    EXPECT_EQ(calls.at(calls.size() - 2), "Stop");
}

TEST(Transmitter, StopWakesASleepingFeederBeforeReleasing) {
    FakeOutput out;
    Frames frames;
    Transmitter tx;
    out.Wire(tx);
    ASSERT_EQ(StartTransmitter(tx, frames.Source()), 1);
    // While running, the feeder sleeps 50 ms between looks; with FeederRunning cleared it would
    // sleep 500 ms. Either way StopTransmitter returns with the thread gone and only then
    // releases the ring: a feeder still running would touch a destroyed ring (ASan) or race
    // with its release (TSan).
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    tx.FeederRunning = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    StopTransmitter(tx);
    EXPECT_FALSE(tx.feeder.joinable());
    EXPECT_EQ(out.log.Calls().back(), "destroyed");
    EXPECT_EQ(tx.framesQueued, 0u);
}

TEST(Transmitter, FailedStartsLeaveNothingBehind) {
    for (const char* failing : {"open", "Play"}) {
        SCOPED_TRACE(failing);
        FakeOutput out;
        out.openFails = std::string(failing) == "open";
        out.faults.play = std::string(failing) == "Play";
        Frames frames;
        Transmitter tx;
        out.Wire(tx);
        EXPECT_EQ(StartTransmitter(tx, frames.Source()), 0);
        EXPECT_FALSE(tx.error.empty());
        EXPECT_FALSE(tx.feeder.joinable());
        EXPECT_EQ(tx.ring, nullptr);
        EXPECT_EQ(tx.FrameBuffer, nullptr);
        const auto calls = out.log.Calls();
        if (out.faults.play)
            EXPECT_EQ(calls, (std::vector<std::string>{"open", "Play", "destroyed"}));
        else
            EXPECT_EQ(calls, (std::vector<std::string>{"open"}));
        // The next start tries again and can succeed.
        out.openFails = false;
        out.faults.play = false;
        EXPECT_EQ(StartTransmitter(tx, frames.Source()), 1);
        StopTransmitter(tx);
    }
}

TEST(Transmitter, StopWithoutStartAndRestartAreSafe) {
    FakeOutput out;
    Frames frames;
    Transmitter tx;
    out.Wire(tx);
    StopTransmitter(tx);
    ASSERT_EQ(StartTransmitter(tx, frames.Source()), 1);
    ASSERT_EQ(StartTransmitter(tx, frames.Source()), 1);  // stops the running one first
    EXPECT_EQ(tx.RingWriteOffset, 0);
    // The destructor stops a transmitter still running.
}

// A fake sound card that plays the fake ring at real speed on a thread of its own: the feeder
// must keep frames back to back from the ring's second pass on.
TEST(Transmitter, FramesFollowBackToBackWhilePlaying) {
    FakeOutput out;
    Frames frames;
    Transmitter tx;
    out.Wire(tx);
    const auto frame = frames.One();
    ASSERT_EQ(StartTransmitter(tx, frames.Source()), 1);
    FakeOutputRing* ring = out.ring;
    std::vector<std::uint8_t> played;
    constexpr std::size_t Block = 110;  // 10 ms
    constexpr std::size_t Total = 22050 + 4 * 7920;
    auto start = std::chrono::steady_clock::now();
    std::uint32_t cursor = 0;
    while (played.size() < Total) {
        std::this_thread::sleep_until(start +
                                      std::chrono::milliseconds(10 * (played.size() / Block + 1)));
        std::uint8_t block[Block];
        ring->buffer.CopyOut(cursor, block, Block);
        played.insert(played.end(), block, block + Block);
        cursor = static_cast<std::uint32_t>((cursor + Block) % OutputRingSize);
        ring->cursor = cursor;
    }
    StopTransmitter(tx);
    EXPECT_EQ(std::vector<std::uint8_t>(played.begin(), played.begin() + 22050),
              std::vector<std::uint8_t>(22050, 128));
    for (std::size_t i = 22050; i < Total; ++i) {
        ASSERT_EQ(played[i], frame[(i - 22050) % 7920]) << "sample " << i;
    }
}

}  // namespace
}  // namespace nimbrel
