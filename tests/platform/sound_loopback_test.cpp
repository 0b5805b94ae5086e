// SPDX-License-Identifier: GPL-3.0-or-later
// The real sound rings end to end: the transmitter plays the grey test picture into a private
// PulseAudio server's null sink, capture intake records the sink's monitor, and the receiver's
// frames show the ramp. The recorded bytes are also checked against the composed frames sample
// for sample: silence first, then frames back to back.
//
// Runs only with NIMBREL_PRIVATE_PULSE naming the runtime folder of a server started by
// scripts/private-pulse.sh (the ctest fixture does this), so it never plays on real speakers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture_intake.h"
#include "platform/output_streaming.h"
#include "tests/platform/private_sound.h"

namespace nimbrel {
namespace {

// A capture ring that hands through to the real one and keeps a copy of every drained byte.
class TappedCaptureRing final : public CaptureRing {
  public:
    TappedCaptureRing(std::unique_ptr<CaptureRing> ring, std::vector<std::uint8_t>& tap)
        : ring_(std::move(ring)), tap_(tap) {}
    int Start() override { return ring_->Start(); }
    void Stop() override { ring_->Stop(); }
    int GetCurrentPosition(std::uint32_t& p) override { return ring_->GetCurrentPosition(p); }
    int Lock(std::size_t offset, std::size_t length, RingRegions& r) override {
        const int e = ring_->Lock(offset, length, r);
        if (e == RingOk) {
            tap_.insert(tap_.end(), r.part1, r.part1 + r.bytes1);
            if (r.bytes2 != 0)
                tap_.insert(tap_.end(), r.part2, r.part2 + r.bytes2);
        }
        return e;
    }
    void Unlock(const RingRegions& r) override { ring_->Unlock(r); }

  private:
    std::unique_ptr<CaptureRing> ring_;
    std::vector<std::uint8_t>& tap_;
};

using testing::PrivateSound;

TEST_F(PrivateSound, TestPictureRoundTripShowsTheRampAndEverySample) {
    TxFrameStore store;
    std::atomic<int> testPicture{1};
    const TxSource source{&store, &testPicture};
    std::vector<std::uint8_t> frame(FrameBufferSize);
    {
        Synthesiser synth;
        frame.resize(ComposeFrame(synth, source, frame.data()));
    }

    std::vector<std::uint8_t> recorded;
    CaptureIntake intake;
    intake.openRing = [&](std::string& error) -> std::unique_ptr<CaptureRing> {
        auto ring = OpenCaptureRing(error);
        if (!ring)
            return nullptr;
        return std::make_unique<TappedCaptureRing>(std::move(ring), recorded);
    };
    Receiver rx;
    std::vector<std::vector<std::uint8_t>> pictures;
    rx.picture.frameEnded = [&](BoundaryCause cause) {
        if (cause == BoundaryCause::VerticalSync)
            pictures.emplace_back(rx.picture.RxPicture.begin(), rx.picture.RxPicture.end());
    };

    ASSERT_EQ(StartCapture(intake), 0) << intake.error;
    Transmitter tx;
    ASSERT_EQ(StartTransmitter(tx, source), 1) << tx.error;
    // The station's tick: drain every 500 ms.
    const auto start = std::chrono::steady_clock::now();
    for (int tick = 1; tick <= 16; ++tick) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(500 * tick));
        DrainCapture(intake, rx);
    }
    StopTransmitter(tx);
    StopCapture(intake);

    // Sample for sample: silence until the first frame, then nothing but whole frames.
    const auto first =
        std::search(recorded.begin(), recorded.end(), frame.begin(), frame.begin() + 64);
    ASSERT_NE(first, recorded.end()) << "no frame was recorded";
    EXPECT_TRUE(std::all_of(recorded.begin(), first, [](std::uint8_t b) { return b == 128; }))
        << "the sound before the first frame is not silence";
    const std::size_t from = static_cast<std::size_t>(first - recorded.begin());
    const std::size_t frames = (recorded.size() - from) / frame.size();
    EXPECT_GE(frames, 6u) << "recorded " << recorded.size() << ", first frame at " << from;
    for (std::size_t i = from; i < from + frames * frame.size(); ++i) {
        ASSERT_EQ(recorded[i], frame[(i - from) % frame.size()]) << "sample " << i - from;
    }

    // The decoded pictures: the grey ramp of the test picture rises from left to right. Where
    // the receiver puts the line start depends on when it locked, so the ramp may come rotated
    // (its dark start appearing part of the way across); it still rises in all but one step.
    ASSERT_GE(pictures.size(), 3u);
    const auto& picture = pictures.back();
    std::vector<double> bands;
    for (int x0 = RxFirstColumn; x0 + 10 <= RxFirstColumn + RxVisibleColumns; x0 += 10) {
        double sum = 0;
        int n = 0;
        for (int y = 10; y < 110; ++y)
            for (int x = x0; x < x0 + 10; ++x, ++n)
                sum += picture[y * RxPictureStride + 3 * x];
        bands.push_back(sum / n);
    }
    int rises = 0;
    for (std::size_t k = 1; k < bands.size(); ++k)
        rises += bands[k] > bands[k - 1] + 5 ? 1 : 0;
    const auto [lo, hi] = std::minmax_element(bands.begin(), bands.end());
    std::string shown;
    for (double b : bands)
        shown += std::to_string(static_cast<int>(b)) + " ";
    EXPECT_GE(rises, static_cast<int>(bands.size()) - 3) << "column bands: " << shown;
    EXPECT_GT(*hi - *lo, 100) << "column bands: " << shown;
}

}  // namespace
}  // namespace nimbrel
