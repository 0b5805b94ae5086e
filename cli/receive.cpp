// SPDX-License-Identifier: GPL-3.0-or-later
// nimbrel-cli receive: the robust or the station's exact receiver on the sound card. Drains the
// capture every 500 ms as the station's tick does, writes the received pictures as decode does, and
// shows the input level as a text bar on a terminal. Sound input that stops by itself (the sound
// server went away) ends the run with a failing exit.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/frame_writer.h"
#include "cli/live_signals.h"
#include "cli/receiver_choice.h"
#include "cli/receiver_options.h"
#include "cli/sound_devices.h"
#include "platform/capture_intake.h"

namespace nimbrel::cli {

// Feeds the sound input to the chosen receiver until the time is up, a stop signal comes, a
// picture cannot be written or the capture fails. On each tick DrainCapture hands the captured
// bytes to a sink, the PictureReceiver turns them into pictures, and the FrameWriter stores them.
// Options are parsed and the output folder is opened before the sound input, so a usage error or a
// bad folder ends the run before recording. Neither error text returns early from the loop: both
// are examined after the capture has stopped and the pictures at hand have been dealt with.
const char* const ReceiveHelp =
    "usage: nimbrel-cli receive [-o DIR] [--seconds S] [--receiver robust|exact] [--average N]\n"
    "                           [--force] [--input ID]\n"
    "       nimbrel-cli receive [-o DIR] [--seconds S] --receiver exact [--contrast N]\n"
    "                           [--brightness N] [--sync-level X] [--force] [--input ID]\n"
    "\n"
    "Receives from the default sound input for S seconds (above 0, at most 86400) or until\n"
    "Ctrl-C and writes the received pictures as DIR/frame-NNNNNN.png (160 x 120; DIR\n"
    "defaults to the current folder and is made if missing; '-' writes the PNG files one\n"
    "after the other to standard output). The frames go on after the highest number DIR\n"
    "holds (from 000001 in a new folder), so that one folder takes day after day; --force\n"
    "removes the frames DIR holds and starts again from 000001.\n"
    "\n" NIMBREL_RECEIVER_HELP
    "The exact receiver writes a picture equal to the one before it only "
    "once.\n" NIMBREL_RECEIVER_OPTIONS_HELP
    "On a terminal the input level is shown as a bar, as the station's level bar: green from\n"
    "41 to 79, red otherwise. A summary goes to stderr. Sound input that stops by itself ends\n"
    "the run with exit status 1. --input records from another sound device than the default\n"
    "('nimbrel-cli devices' lists them).\n";

namespace {

// Deadlines are whole multiples of this counted from the start of the run, not pauses between
// drains.
constexpr int TickMs = 500;

// "level  57 [###########.........] 12 frames", coloured as the station's bar.
void ShowLevel(int level, unsigned long frames) {
    // Each cell stands for 5 points of level: 57 * 20 / 100 gives 11 filled cells and 9 dots.
    constexpr int Cells = 20;
    // Only the bar uses the clamped value; the number printed beside it is the level as received.
    // Clamping keeps filled within 0 to 20, so neither length below can go negative before its
    // cast to an unsigned size.
    const int clamped = level < 0 ? 0 : level > 100 ? 100 : level;
    const int filled = clamped * Cells / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(Cells - filled), '.');
    const bool green = level > 40 && level < 80;
    // The carriage return without a newline makes each call overwrite the bar before it.
    // RunReceive therefore prints a newline before its final messages.
    std::fprintf(stderr, "\rlevel %4d [%s%s\033[0m] %lu frames ", level,
                 green ? "\033[32m" : "\033[31m", bar.c_str(), frames);
    std::fflush(stderr);
}

}  // namespace

int RunReceive(const std::vector<std::string>& argv) {
    std::vector<std::string> valueOptions = {"-o", "--output", "--seconds", "--input"};
    valueOptions.insert(valueOptions.end(), ReceiverOptions.begin(), ReceiverOptions.end());
    valueOptions.insert(valueOptions.end(), ReceiverChoiceOptions.begin(),
                        ReceiverChoiceOptions.end());
    Arguments args(valueOptions, {"--force"});
    std::string problem;
    if (!args.Parse(argv, problem))
        return UsageError("receive", problem);
    if (!args.positional().empty())
        return UsageError("receive", "takes no file; the sound comes from the sound card");
    ReceiverChoice choice;
    // This comes before the settings are parsed: with the robust receiver it has already refused
    // --contrast, --brightness and --sync-level, so rx.settings then keeps its start values.
    if (const int status = ParseReceiverChoice(args, "receive", choice); status != 0)
        return status;
    // A negative value means no time limit; both the loop condition and the deadline calculation
    // test for it.
    double seconds = -1;
    if (!ParseRunTime(args, seconds))
        return ExitUsage;
    Receiver rx;
    if (!ParseReceiverSettings(args, rx.settings))
        return ExitUsage;
    // When both spellings are given, -o wins and --output is ignored.
    const std::string dir = args.Has("-o")         ? args.Value("-o")
                            : args.Has("--output") ? args.Value("--output")
                                                   : std::string(".");
    FrameWriter writer;
    // A station receives day after day into one folder: its frames go on after the highest
    // number there, unless --force asks for the folder's frames to be replaced.
    if (!writer.Open(dir, args.Has("--force") ? ExistingFrames::Replace : ExistingFrames::Continue,
                     problem))
        return Fail(dir, problem);

    // The receiver keeps references to rx and writer, so both are declared before it and are
    // destroyed after it.
    PictureReceiver receiver(choice, rx, writer);
    const CaptureSink sink = [&receiver](const std::uint8_t* bytes, std::size_t count) {
        receiver.Process(bytes, count);
    };
    std::string writeError;

    // This comes before the capture starts, so that a Ctrl-C during recording ends the loop and
    // the last pictures are still finished and written.
    CatchStopSignals();
    CaptureIntake intake;
    const std::string input = args.Value("--input");
    // The lambda refers to input instead of copying it, so input has to live as long as openRing
    // may be called.
    intake.openRing = [&input](std::string& error) { return OpenCaptureDevice(input, error); };
    // Nonzero is the failure here, the reverse of StartTransmitter, which reports failure with 0.
    if (StartCapture(intake) != 0)
        return Fail("cannot record from the sound input",
                    SoundDeviceProblem(SoundDirection::Input, input, intake.error));

    // The test is on stderr because the bar goes there; standard output may be carrying the PNG
    // files when DIR is '-'.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    long tick = 0;
    std::string lost;  // why capture stopped by itself
    while (!StopRequested() && writeError.empty() && lost.empty() &&
           (seconds < 0 || elapsed() < seconds)) {
        // Counting from start keeps delays from adding up: tick 0 is due at 500 ms and tick 1 at
        // 1000 ms, however long the drain between them took. If a drain runs past the next
        // deadline, the sleep is skipped and the loop catches up.
        auto next = start + std::chrono::milliseconds(TickMs * (tick + 1));
        if (seconds >= 0) {
            const auto end =
                start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
            // The last tick is shortened to the requested end: with --seconds 1.2 the drains come
            // at 500, 1000 and 1200 ms.
            if (end < next)
                next = end;
        }
        // Sleep in short steps so that a stop signal is seen at once.
        while (!StopRequested() && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                next - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
        // The drain precedes the fault check, so sound that arrived before a failure still reaches
        // the receiver.
        DrainCapture(intake, sink);
        // Process returns nothing, so a failed write is noticed only by asking for it after each
        // drain.
        writeError = receiver.writeError();
        lost = CaptureFault(intake);
        ++tick;
        if (terminal)
            ShowLevel(lost.empty() ? receiver.inputLevel() : 0, writer.frames());
    }
    // Takes what has arrived since the last tick, while the capture has not been stopped yet.
    DrainCapture(intake, sink);
    const std::uint64_t overruns = CaptureOverruns(intake);
    StopCapture(intake);
    if (writeError.empty()) {
        // Finishing can hand over one more picture, and that one can fail to write, so the error
        // is read again afterwards. After an earlier write error there is no point in producing
        // it.
        receiver.Finish();
        writeError = receiver.writeError();
    }
    if (terminal)
        std::fputc('\n', stderr);
    // Pictures are queued when submitted, so a failure in writing the last ones may show only
    // here.
    if (writeError.empty() && !writer.Finish())
        writeError = writer.error();
    // A write error takes precedence over a lost sound input when both happened.
    if (!writeError.empty())
        return Fail("receive", writeError);
    if (!lost.empty())
        return Fail("receiving stopped", lost);

    // Overruns do not fail the run; they are only mentioned in the summary.
    std::string lostSound;
    if (overruns != 0)
        lostSound = ", sound lost " + std::to_string(overruns) + " times (input not read in time)";
    std::fprintf(stderr, "receive: %.1f s, %lu frames, %s, input level %d%s%s\n", elapsed(),
                 writer.frames(), receiver.Summary().c_str(), receiver.inputLevel(),
                 lostSound.c_str(), StopRequested() ? " (stopped by signal)" : "");
    return 0;
}

}  // namespace nimbrel::cli
