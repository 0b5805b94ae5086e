// nimbrel-cli receive: the station's receiver on the sound card. Drains the capture every 500 ms
// as the station's tick does, writes the received picture at every frame boundary as decode
// does, and shows the input level as a text bar on a terminal. Sound input that stops by itself
// (the sound server went away) ends the run with a failing exit.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/frame_writer.h"
#include "cli/live_signals.h"
#include "cli/receiver_options.h"
#include "rx/capture_intake.h"

namespace nimbrel::cli {

const char* const ReceiveHelp =
    "usage: nimbrel-cli receive [-o DIR] [--seconds S] [--contrast N] [--brightness N]\n"
    "                           [--sync-level X] [--force] [--input ID]\n"
    "\n"
    "Receives from the default sound input for S seconds (at most 86400) or until Ctrl-C and\n"
    "writes the received picture at every frame boundary as DIR/frame-NNNNNN.png (160 x 120,\n"
    "from 000001; DIR defaults to the current folder and is made if missing; '-' writes the PNG\n"
    "files one after the other to standard output); a picture equal to the one written before\n"
    "it is not written again, and existing frames are not replaced unless --force is "
    "given.\n" NIMBREL_RECEIVER_OPTIONS_HELP
    "On a terminal the input level is shown as a bar, as the station's level bar: green from\n"
    "41 to 79, red otherwise. A summary goes to stderr. Sound input that stops by itself ends\n"
    "the run with exit status 1. --input records from another sound device than the default\n"
    "('nimbrel-cli devices' lists them).\n";

namespace {

constexpr int TickMs = 500;

// "level  57 [###########.........] 12 frames", coloured as the station's bar.
void ShowLevel(int level, unsigned long frames) {
    constexpr int Cells = 20;
    const int clamped = level < 0 ? 0 : level > 100 ? 100 : level;
    const int filled = clamped * Cells / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(Cells - filled), '.');
    const bool green = level > 40 && level < 80;
    std::fprintf(stderr, "\rlevel %4d [%s%s\033[0m] %lu frames ", level,
                 green ? "\033[32m" : "\033[31m", bar.c_str(), frames);
    std::fflush(stderr);
}

}  // namespace

int RunReceive(const std::vector<std::string>& argv) {
    std::vector<std::string> valueOptions = {"-o", "--output", "--seconds", "--input"};
    valueOptions.insert(valueOptions.end(), ReceiverOptions.begin(), ReceiverOptions.end());
    Arguments args(valueOptions, {"--force"});
    std::string problem;
    if (!args.Parse(argv, problem))
        return UsageError("receive", problem);
    if (!args.positional().empty())
        return UsageError("receive", "takes no file; the sound comes from the sound card");
    double seconds = -1;
    if (!ParseRunTime(args, seconds))
        return ExitFailure;
    Receiver rx;
    if (!ParseReceiverSettings(args, rx.settings))
        return ExitFailure;
    const std::string dir = args.Has("-o")         ? args.Value("-o")
                            : args.Has("--output") ? args.Value("--output")
                                                   : std::string(".");
    FrameWriter writer;
    if (!writer.Open(dir, args.Has("--force"), problem))
        return Fail(dir, problem);

    std::string writeError;
    rx.picture.frameEnded = [&](BoundaryCause) {
        if (writeError.empty() && !writer.Submit(rx.picture.RxPicture.data()))
            writeError = writer.error();
    };

    CatchStopSignals();
    CaptureIntake intake;
    const std::string input = args.Value("--input");
    intake.openRing = [&input](std::string& error) { return OpenCaptureDevice(input, error); };
    if (StartCapture(intake) != 0)
        return Fail("could not start recording", intake.error);

    const bool terminal = isatty(STDERR_FILENO) == 1;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    long tick = 0;
    std::string lost;  // why capture stopped by itself
    while (!StopRequested() && writeError.empty() && lost.empty() &&
           (seconds < 0 || elapsed() < seconds)) {
        auto next = start + std::chrono::milliseconds(TickMs * (tick + 1));
        if (seconds >= 0) {
            const auto end =
                start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
            if (end < next)
                next = end;
        }
        // Sleep in short steps so that a stop signal is seen at once.
        while (!StopRequested() && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                next - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
        DrainCapture(intake, rx);
        lost = CaptureFault(intake);
        ++tick;
        if (terminal)
            ShowLevel(lost.empty() ? InputLevel(rx.demod.level) : 0, writer.frames());
    }
    DrainCapture(intake, rx);
    StopCapture(intake);
    if (terminal)
        std::fputc('\n', stderr);
    if (writeError.empty() && !writer.Finish())
        writeError = writer.error();
    if (!writeError.empty())
        return Fail("receive", writeError);
    if (!lost.empty())
        return Fail("receiving stopped", lost);

    std::fprintf(stderr,
                 "receive: %.1f s, %lu frames, %llu vertical syncs, %llu horizontal syncs, input "
                 "level %d%s\n",
                 elapsed(), writer.frames(), static_cast<unsigned long long>(rx.sync.verticalSyncs),
                 static_cast<unsigned long long>(rx.sync.horizontalSyncs),
                 InputLevel(rx.demod.level), StopRequested() ? " (stopped by signal)" : "");
    return 0;
}

}  // namespace nimbrel::cli
