// SPDX-License-Identifier: GPL-3.0-or-later
// Capture intake against a fake CaptureRing: the span arithmetic, the order in which the bytes
// reach the receiver, failing reads and locks, and restarts.
#include "platform/capture_intake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <thread>

#include <vector>

#include "tests/platform/doubles.h"

namespace nimbrel {
namespace {

using testing::CallLog;
using testing::FakeCaptureRing;
using testing::RingFaults;

// Runs the capture intake on a fake ring and checks which bytes reach the receiver, in what order
// and with which ring calls. Intake supplies the ring: StartCapture opens it, Capture plays the
// sound card's part by writing bytes and moving the read position, and DrainCapture hands the new
// bytes on. Tests feed the same samples to a second receiver through ProcessSample and compare the
// two by Snapshot. Capture needs a successful StartCapture before it, since the ring pointer is
// null until then.
struct SpanCase {
    std::uint32_t offset, position, span;
};

// Serves as both the test name and the printed parameter. GoogleTest wants names of letters,
// digits and underscores, each used once, so every offset and position pair in the list must be
// different.
std::string SpanName(const SpanCase& c) {
    return "from" + std::to_string(c.offset) + "_to" + std::to_string(c.position);
}
// The case's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << SpanName(c);
}

class Span : public ::testing::TestWithParam<SpanCase> {};

TEST_P(Span, FromTheReadOffsetToTheReadPosition) {
    const auto c = GetParam();
    EXPECT_EQ(CaptureSpan(c.offset, c.position, 33075), c.span);
}

// A position behind the offset means the span runs over the ring's end: from 33000 to 500 is 75 +
// 500 = 575. Equal values mean nothing new, so the longest span is one byte short of the ring,
// 33074.
INSTANTIATE_TEST_SUITE_P(Cases, Span,
                         ::testing::Values(SpanCase{0, 0, 0}, SpanCase{100, 100, 0},
                                           SpanCase{100, 5612, 5512}, SpanCase{0, 33074, 33074},
                                           SpanCase{33000, 500, 575}, SpanCase{33074, 0, 1},
                                           SpanCase{1, 0, 33074}),
                         [](const auto& info) { return SpanName(info.param); });

// The receiver's state after a run of samples, to compare two receivers.
struct Snapshot {
    // The defaulted comparison is exact, floats included, so two receivers match only if they
    // reach the very same values.
    float peak, trough, previousI, previousQ;
    double phase;
    std::int32_t linePosition;
    bool operator==(const Snapshot&) const = default;
};
Snapshot Snap(const Receiver& rx) {
    return {rx.demod.level.peak, rx.demod.level.trough, rx.demod.previousI,
            rx.demod.previousQ,  rx.demod.RxPhase,      rx.sync.LinePosition};
}

struct Intake {
    // The log must stay declared before the intake: members are destroyed in reverse order, and
    // the ring owned by the intake still logs its own destruction.
    CallLog log;
    RingFaults faults;
    // Borrowed from the intake, which owns the ring. It dangles once that ring is destroyed, until
    // the next successful open sets it again.
    FakeCaptureRing* ring = nullptr;
    CaptureIntake intake;
    int opens = 0;

    Intake() {
        // The lambda holds this, so an Intake must not be copied or moved once built.
        intake.openRing = [this](std::string&) -> std::unique_ptr<CaptureRing> {
            ++opens;
            auto r = std::make_unique<FakeCaptureRing>(log, faults);
            ring = r.get();
            return r;
        };
    }
    // Puts bytes into the ring at offset, as the sound card would, and moves the read position.
    void Capture(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
        ring->buffer.CopyIn(offset, bytes.data(), bytes.size());
        // The position wraps with the ring: 575 bytes at 33000 leave it at 500. The ring's written
        // total is not touched here; the overrun test adds to it itself.
        ring->position = static_cast<std::uint32_t>((offset + bytes.size()) % CaptureRingSize);
    }
};

std::vector<std::uint8_t> Tone(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    // As 37 is odd, any 256 bytes in a row are all different, so lost or swapped bytes alter the
    // stream. The seed shifts the whole sequence.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 37 + seed) % 256);
    return v;
}

TEST(DrainCapture, HandsOnTheSpanInRingOrderAcrossTheEnd) {
    Intake in;
    ASSERT_EQ(StartCapture(in.intake), 0);
    // Has to follow StartCapture, which sets the offset back to 0.
    in.intake.CaptureReadOffset = 33000;
    const auto bytes = Tone(575, 3);
    in.Capture(33000, bytes);
    Receiver rx, expected;
    DrainCapture(in.intake, rx);
    for (std::uint8_t b : bytes)
        ProcessSample(expected, b - 128);
    EXPECT_EQ(Snap(rx), Snap(expected));
    EXPECT_EQ(in.intake.CaptureReadOffset, 500u);
    const auto calls = in.log.Calls();
    // The lock asks for the whole span in one go; the unlock gives back its two pieces, 75 bytes
    // up to the ring's end and 500 from its start.
    EXPECT_EQ(calls.at(calls.size() - 2), "Lock 33000 575");
    EXPECT_EQ(calls.back(), "Unlock 75 500");
}

TEST(DrainCapture, BytesBecomeSignedSamples) {
    Intake in;
    ASSERT_EQ(StartCapture(in.intake), 0);
    in.Capture(0, {0, 128, 255, 255, 0});
    Receiver rx, expected;
    DrainCapture(in.intake, rx);
    // Each byte has 128 taken off, so silence at 128 becomes 0 and the range becomes -128 to 127.
    for (int s : {-128, 0, 127, 127, -128})
        ProcessSample(expected, s);
    EXPECT_EQ(Snap(rx), Snap(expected));
    EXPECT_FLOAT_EQ(rx.demod.level.peak, 126.98f);
}

TEST(DrainCapture, NothingNewHandsOnNothing) {
    Intake in;
    ASSERT_EQ(StartCapture(in.intake), 0);
    in.Capture(0, Tone(100, 1));
    Receiver rx;
    DrainCapture(in.intake, rx);
    const Snapshot after = Snap(rx);
    DrainCapture(in.intake, rx);
    EXPECT_EQ(Snap(rx), after);
    // An empty span still goes through lock and unlock, with both pieces of length zero.
    EXPECT_EQ(in.log.Calls().back(), "Unlock 0 0");
    EXPECT_EQ(in.intake.CaptureReadOffset, 100u);
}

TEST(DrainCapture, AFailedReadOrLockLosesNothing) {
    for (bool lockFails : {false, true}) {
        SCOPED_TRACE(lockFails ? "lock" : "position");
        Intake in;
        ASSERT_EQ(StartCapture(in.intake), 0);
        const auto first = Tone(3000, 5), second = Tone(2000, 9);
        in.Capture(0, first);
        (lockFails ? in.faults.lock : in.faults.position) = true;
        Receiver rx, expected;
        DrainCapture(in.intake, rx);
        // The offset moves on only after a successful read, so the bytes stay due for the next
        // drain.
        EXPECT_EQ(in.intake.CaptureReadOffset, 0u);
        EXPECT_EQ(Snap(rx), Snap(expected));
        in.faults.lock = in.faults.position = false;
        // Written straight after the first run, this moves the position to 5000; the next drain
        // then takes both runs in one span.
        in.Capture(3000, second);
        DrainCapture(in.intake, rx);
        for (std::uint8_t b : first)
            ProcessSample(expected, b - 128);
        for (std::uint8_t b : second)
            ProcessSample(expected, b - 128);
        EXPECT_EQ(Snap(rx), Snap(expected));
        EXPECT_EQ(in.intake.CaptureReadOffset, 5000u);
    }
}

// The ring's lock is held for the copy only: the sound card's side can write while the receive
// chain works on what was drained.
TEST(DrainCapture, TheSoundCardNeverWaitsOnTheReceiveChain) {
    Intake in;
    ASSERT_EQ(StartCapture(in.intake), 0);
    in.Capture(0, Tone(1000, 4));
    bool wroteMeanwhile = false;
    DrainCapture(in.intake, [&](const std::uint8_t*, std::size_t) {
        std::promise<void> written;
        std::thread card([&] {
            const auto more = Tone(256, 8);
            in.ring->buffer.CopyIn(1000, more.data(), more.size());
            written.set_value();
        });
        // The wait happens inside the drain's callback. If the ring were still locked there, the
        // other thread could not finish its copy and the wait would run out after 5 seconds.
        wroteMeanwhile =
            written.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // The thread uses the promise, a local of this callback, so it must end before the
        // callback returns; destroying an unjoined thread would also end the program.
        card.join();
    });
    EXPECT_TRUE(wroteMeanwhile);
}

// A drain that comes after the sound card has gone round the whole ring hands on the newest
// bytes and counts the lost sound as an overrun.
TEST(DrainCapture, ALappedReaderIsCountedAsAnOverrun) {
    Intake in;
    ASSERT_EQ(StartCapture(in.intake), 0);
    const auto capture = [&](std::uint32_t offset, std::size_t n, int seed) {
        const auto bytes = Tone(n, seed);
        in.Capture(offset, bytes);
        // The running total is what reveals a lap, as the position alone looks the same after a
        // full turn.
        in.ring->written += n;
        return bytes;
    };
    Receiver rx;
    capture(0, 20000, 1);
    DrainCapture(in.intake, rx);
    EXPECT_EQ(CaptureOverruns(in.intake), 0u);
    // 40000 bytes more, in two writes of 20000: the second overwrites unread ones.
    capture(20000, 20000, 2);
    // Starts at ring offset 6925 and ends at 26925, running over the unread bytes from 20000 on.
    const auto newest = capture(40000 % CaptureRingSize, 20000, 3);
    std::vector<std::uint8_t> handedOn;
    DrainCapture(in.intake, [&](const std::uint8_t* bytes, std::size_t n) {
        handedOn.insert(handedOn.end(), bytes, bytes + n);
    });
    EXPECT_EQ(CaptureOverruns(in.intake), 1u);
    // 40000 bytes were unread and the ring holds 33075, so the span from 20000 to 26925 is only
    // 6925 bytes, and these are the last ones written.
    ASSERT_EQ(handedOn.size(), 60000u - 20000u - CaptureRingSize);
    EXPECT_TRUE(std::equal(handedOn.begin(), handedOn.end(), newest.end() - handedOn.size()));
    // On time again: no more.
    capture(60000 % CaptureRingSize, 5000, 4);
    DrainCapture(in.intake, rx);
    EXPECT_EQ(CaptureOverruns(in.intake), 1u);
    // Started again without a stop in between; the overrun count begins anew.
    ASSERT_EQ(StartCapture(in.intake), 0);
    EXPECT_EQ(CaptureOverruns(in.intake), 0u);
}

TEST(CaptureIntake, RestartBeginsAtOffsetZeroAndKeepsTheLevel) {
    Intake in;
    ASSERT_EQ(StartCapture(in.intake), 0);
    in.Capture(0, Tone(4000, 2));
    Receiver rx;
    DrainCapture(in.intake, rx);
    StopCapture(in.intake);
    EXPECT_EQ(in.intake.ring, nullptr);
    // The level lives in the receiver, not in the intake, so stopping and starting capture leaves
    // it as it was.
    const LevelTracker level = rx.demod.level;
    DrainCapture(in.intake, rx);  // not running: nothing happens
    EXPECT_EQ(rx.demod.level.peak, level.peak);

    ASSERT_EQ(StartCapture(in.intake), 0);
    EXPECT_EQ(in.opens, 2);
    EXPECT_EQ(in.intake.CaptureReadOffset, 0u);
    EXPECT_EQ(rx.demod.level.peak, level.peak);
    EXPECT_EQ(rx.demod.level.trough, level.trough);
    in.Capture(0, {200});
    DrainCapture(in.intake, rx);
    // Lock 0 1 shows that the new ring is read from its beginning, not from the old offset of
    // 4000.
    EXPECT_EQ(in.log.Calls().at(in.log.Calls().size() - 2), "Lock 0 1");
}

TEST(CaptureIntake, FailedStartsLeaveNothingOpen) {
    for (bool openFails : {true, false}) {
        Intake in;
        if (openFails) {
            // Two ways to fail: the opener gives no ring and sets the error itself, or the ring
            // opens but its Start fails.
            in.intake.openRing = [](std::string& error) -> std::unique_ptr<CaptureRing> {
                error = "no device";
                return nullptr;
            };
        } else {
            in.faults.play = true;
        }
        EXPECT_EQ(StartCapture(in.intake), 1);
        EXPECT_EQ(in.intake.ring, nullptr);
        EXPECT_FALSE(in.intake.error.empty());
        if (!openFails) {
            // A ring that opened but would not start has to be destroyed within StartCapture, not
            // kept for a later stop.
            EXPECT_EQ(in.log.Calls(), (std::vector<std::string>{"Start", "destroyed"}));
        }
        Receiver rx;
        DrainCapture(in.intake, rx);  // a drain after a failed start does nothing
        StopCapture(in.intake);
    }
}

}  // namespace
}  // namespace nimbrel
