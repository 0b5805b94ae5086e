// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver: a second receiver on the signal core, for real radio channels (noise, clicks,
// sample-clock difference, mistuning). It finds frames by correlating the sync burst, times the
// lines from the whole frame, tracks the sender's clock and tuning, and assembles the picture as
// it was sent: 160 x 120, 24-bit grey (blue-green-red, the RxPicture layout), transmitted row r
// (0-58) in rows 2r and 2r+1, transmitted column c (0-79) in columns 2c and 2c+1, grey v where
// the sender sent v. Columns 0-2 (the line sync on air) and row 59 (never sent) are black.
//
// Part of the signal core (nimbrel_core): standard library only, no Qt, no thread, no device.
//
// Input: 8-bit unsigned samples at 11025 Hz, in capture order, in blocks of any size.
// Output: one picture per received frame through frameReady, when its last line is in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/rx/picture_assembly.h"

namespace nimbrel::robust {

using Picture = std::array<std::uint8_t, RxPictureBytes>;

struct Options {
    // Frame averaging over about this many frames of a still scene; 0 or 1 is off.
    int average = 0;
};

// What the receiver has measured so far, for summaries and the tuning display.
struct Status {
    // The line pulses of the recent frames confirm a burst train: pictures are being delivered.
    // Cleared within two frames of the signal's end.
    bool locked = false;
    // Sender's sample clock against ours, once the frames measure it well enough (0 until then:
    // a sender's clock is near ours, and a reading from too few frames can be far off).
    double clockPpm = 0.0;
    // clockPpm is a measurement: the frames since the lock have measured the sender's clock.
    // While false, clockPpm is 0 only because nothing is known yet, and summaries say so.
    // The clock and the tuning are taken only while locked; between signals they are those of
    // the last signal (none before the first).
    bool clockMeasured = false;
    double tuningHz = 0.0;           // received tone offset from the nominal 1200 Hz burst
    double snrDb = 0.0;              // signal to noise in 3000 Hz, measured beside the bursts
    std::uint64_t framesLocked = 0;  // pictures delivered through frameReady
    double frameStart = 0.0;         // input sample at which the last delivered frame was placed
};

// What the picture's denoiser is given for a single frame, for the tool that fits its shrink
// (bench/picture_shrink_fit): the frame's grey picture as read, before the denoiser (rows 0 ..
// lines - 1 of 80 values, columns 0-2 at 0, not yet rounded or clamped), where the frame was
// placed, and the denoiser's settings for it (see picture_denoiser.h), which the call may change.
struct DenoiserInput {
    const float* grey = nullptr;
    int lines = 0;
    double frameStart = 0.0;  // as Status::frameStart gives it when the frame is delivered
    double multiple = 0.0, pooled = 0.0, matched = 0.0, deblur = 0.0;
};

struct State;  // the stages' state, private to the receiver

class Receiver {
  public:
    explicit Receiver(Options options = {});
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Called with each finished picture; the reference is valid during the call only.
    std::function<void(const Picture&)> frameReady;
    // Called with each single frame's picture before it is denoised; for fitting tools.
    std::function<void(DenoiserInput&)> denoiserInput;

    // Feeds count samples.
    void Process(const std::uint8_t* bytes, std::size_t count);
    // End of a recording: delivers the frame in progress if it holds at least half its lines.
    void Finish();
    // Forgets everything measured, keeping options and frameReady.
    void Reset();
    void SetOptions(const Options& options);

    Status status() const;
    const Options& options() const;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace nimbrel::robust
