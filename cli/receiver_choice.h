// SPDX-License-Identifier: GPL-3.0-or-later
// Which receiver a receiving command runs (--receiver robust|exact, --average N), and the chosen
// receiver between the samples and the FrameWriter. The exact receiver is the station's chain,
// bit for bit: a picture at every frame boundary. The robust receiver gives one picture per
// received frame, and at the end of a recording the frame in progress if enough of it came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/frame_writer.h"
#include "core/rx/demodulator.h"
#include "core/rx/receiver.h"
#include "core/rx/robust/robust_receiver.h"

namespace nimbrel::cli {

// The value options that go with the choice, for a command's Arguments.
inline const std::vector<std::string> ReceiverChoiceOptions = {"--receiver", "--average"};

struct ReceiverChoice {
    bool robust = true;
    int average = 0;  // frames averaged by the robust receiver; 0 is off
};

// Reads --receiver and --average, and refuses the exact receiver's own options (--values,
// --contrast, --brightness, --sync-level) with the robust one and --average with the exact
// one. Returns 0 with choice set, or the exit status after printing a one-line error.
int ParseReceiverChoice(const Arguments& args, const std::string& command, ReceiverChoice& choice);

// The help texts' paragraph on the choice (a literal, so that it joins theirs).
#define NIMBREL_RECEIVER_HELP                                                                    \
    "--receiver robust (the default) finds frames and lines from the whole frame, follows the\n" \
    "sender's clock and tuning, and gives the picture as it was sent, one per received frame\n"  \
    "(at the end, the frame in progress if at least half of it came); --average N averages a\n"  \
    "still scene over about N frames (0, the default, is off; at most 1000) and shows a\n"       \
    "changed part at once. --receiver exact is the station's receiver, bit for bit, with a\n"    \
    "picture at every frame boundary.\n"

class PictureReceiver {
  public:
    // exact is the command's exact receiver (with its RX settings); every picture goes to writer.
    PictureReceiver(const ReceiverChoice& choice, Receiver& exact, FrameWriter& writer);
    ~PictureReceiver();
    PictureReceiver(const PictureReceiver&) = delete;
    PictureReceiver& operator=(const PictureReceiver&) = delete;

    // Feeds count samples; values (exact receiver only) gets each discriminator value.
    void Process(const std::uint8_t* bytes, std::size_t count, float* values = nullptr);
    // End of a recording.
    void Finish();

    // Empty while every picture has been queued; otherwise why one could not be written.
    const std::string& writeError() const { return writeError_; }
    int inputLevel() const;
    // "exact receiver, 3 vertical syncs, 180 horizontal syncs" or "robust receiver, 12 frames
    // locked, clock +3.1 ppm, tuning -2.0 Hz".
    std::string Summary() const;

  private:
    void Write(const std::uint8_t* picture);

    ReceiverChoice choice_;
    Receiver& exact_;
    FrameWriter& writer_;
    robust::Receiver robust_;
    LevelTracker level_;  // the input level beside the robust receiver
    std::string writeError_;
};

}  // namespace nimbrel::cli
