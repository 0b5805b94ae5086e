// SPDX-License-Identifier: GPL-3.0-or-later
// See receiver_choice.h.
#include "cli/receiver_choice.h"

#include <cstdio>

namespace nimbrel::cli {

namespace {

// Options that only the exact receiver has.
const char* const ExactOptions[] = {"--values", "--contrast", "--brightness", "--sync-level"};

// The limit is inclusive. NIMBREL_RECEIVER_HELP states the same 1000 in words, so the two have to
// change together.
constexpr int MaxAverage = 1000;

}  // namespace

// The receiver's name is settled first because the later refusals depend on it. As robust is the
// default, --contrast without any --receiver is refused too.
int ParseReceiverChoice(const Arguments& args, const std::string& command, ReceiverChoice& choice) {
    // Starts from the defaults, so nothing from an earlier use of choice survives.
    choice = ReceiverChoice{};
    if (args.Has("--receiver")) {
        const std::string name = args.Value("--receiver");
        if (name != "robust" && name != "exact")
            return BadValue("--receiver", "'" + name + "' is neither robust nor exact");
        choice.robust = name == "robust";
    }
    if (choice.robust) {
        for (const char* option : ExactOptions) {
            if (args.Has(option))
                return UsageError(command, std::string(option) + " needs --receiver exact");
        }
    }
    if (args.Has("--average")) {
        if (!choice.robust)
            return UsageError(command, "--average needs --receiver robust");
        // Zero is accepted and leaves averaging off. With the exact receiver even --average 0 is
        // refused, since the check above looks at the option's presence and not its value.
        const auto v = ParseInteger(args.Value("--average"), 0, MaxAverage);
        if (!v)
            return BadValue("--average", "'" + args.Value("--average") +
                                             "' is not a whole number from 0 to " +
                                             std::to_string(MaxAverage));
        choice.average = static_cast<int>(*v);
    }
    return 0;
}

// Connects the chosen receiver's frame callback to Write. The callbacks capture this, so the
// object must stay at one address, which the deleted copy operations ensure. robust_ is
// constructed in either case but gets samples only when it is the choice.
PictureReceiver::PictureReceiver(const ReceiverChoice& choice, Receiver& exact, FrameWriter& writer)
    : choice_(choice), exact_(exact), writer_(writer), robust_(robust::Options{choice.average}) {
    if (choice_.robust) {
        // Successive equal pictures are each kept here, whereas the exact receiver's repeats are
        // written once.
        writer_.WriteEveryPicture();
        robust_.frameReady = [this](const robust::Picture& picture) { Write(picture.data()); };
    } else {
        exact_.picture.frameEnded = [this](BoundaryCause) {
            Write(exact_.picture.RxPicture.data());
        };
    }
}

PictureReceiver::~PictureReceiver() {
    // The exact receiver belongs to the caller and can outlive this object; its callback would
    // otherwise still hold a pointer to it.
    exact_.picture.frameEnded = nullptr;
}

// The first failure is kept and ends all further submissions: if the fifth picture fails, the
// sixth is dropped and the message still tells of the fifth.
void PictureReceiver::Write(const std::uint8_t* picture) {
    if (writeError_.empty() && !writer_.Submit(picture))
        writeError_ = writer_.error();
}

// Each call feeds just one of the two receivers. The robust path leaves values untouched.
void PictureReceiver::Process(const std::uint8_t* bytes, std::size_t count, float* values) {
    if (!choice_.robust) {
        ProcessBytes(exact_, bytes, count, values);
        return;
    }
    // The exact receiver's demodulator is not run on this path, so the level is tracked
    // separately. Subtracting 128 centres the bytes on zero: 128 becomes 0, 0 becomes -128 and 255
    // becomes 127.
    for (std::size_t i = 0; i < count; ++i)
        UpdateLevelTracker(level_, bytes[i] - 128);
    robust_.Process(bytes, count);
}

// The robust receiver may deliver a last picture through Write during this call, so the writer
// must still be accepting pictures and writeError() is to be read afterwards. For the exact
// receiver nothing happens.
void PictureReceiver::Finish() {
    if (choice_.robust)
        robust_.Finish();
}

int PictureReceiver::inputLevel() const {
    return InputLevel(choice_.robust ? level_ : exact_.demod.level);
}

std::string PictureReceiver::Summary() const {
    char text[160];
    if (choice_.robust) {
        const robust::Status s = robust_.status();
        // Without a frame locked there is no sender to measure: the summary says so rather
        // than print a clock and a tuning that stand in for nothing.
        if (s.framesLocked == 0)
            return "robust receiver, 0 frames locked, no signal";
        // Until the frames have measured the sender's clock, the summary says so rather than
        // print the 0 that stands in for it.
        char clock[32] = "measuring";
        // The plus flag prints the sign of positive values too, so 3.14 reads "+3.1 ppm".
        if (s.clockMeasured)
            std::snprintf(clock, sizeof clock, "%+.1f ppm", s.clockPpm);
        std::snprintf(text, sizeof text,
                      "robust receiver, %llu frames locked, clock %s, tuning %+.1f Hz",
                      static_cast<unsigned long long>(s.framesLocked), clock, s.tuningHz);
    } else {
        std::snprintf(text, sizeof text,
                      "exact receiver, %llu vertical syncs, %llu horizontal syncs",
                      static_cast<unsigned long long>(exact_.sync.verticalSyncs),
                      static_cast<unsigned long long>(exact_.sync.horizontalSyncs));
    }
    return text;
}

}  // namespace nimbrel::cli
