// SPDX-License-Identifier: GPL-3.0-or-later
// nimbrel-cli transmit: the station's transmitter on the sound card, keying PTT on a serial port
// or through rigctld, for a given time or until Ctrl-C. Starts and stops in the order of the
// station's TX command: sound first, then PTT up; PTT down, then the sound stops and the port
// closes. A sound output or PTT port that fails while transmitting, or the transmit time-out,
// stops the transmission the same way and is reported with a failing exit.
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/identification_options.h"
#include "cli/live_signals.h"
#include "cli/sound_devices.h"
#include "core/capture/frame_reduction.h"
#include "image_io/image_io.h"
#include "platform/output_streaming.h"
#include "platform/ptt.h"

namespace nimbrel::cli {

// Sends one picture, or the test ramp, over the sound output until the time is up, a stop signal
// comes or something fails. The picture is placed in a store that the transmitter is given by
// address, and the main loop then only sleeps and checks for faults. The first reason to stop is
// kept in one string, which ends the loop and later decides the exit status. Once the sound is
// running, failures no longer return directly, so every run from there on passes through the same
// release and shutdown.
const char* const TransmitHelp =
    "usage: nimbrel-cli transmit (IMAGE | --test-picture) [--seconds S] [--tx-timeout T]\n"
    "                            [--output ID] [--ptt PORT [--ptt-lines LINES]]\n"
#ifdef _WIN32
    "                            [--ptt rigctld[:HOST:PORT]]\n"
#else
    "                            [--ptt rigctld[:HOST:PORT] | --ptt hamlib:MODEL:PORT[:BAUD]]\n"
#endif
    "                            [--callsign CALL [--id-text TEXT] [--id-corner CORNER]]\n"
    "\n"
    "Sends IMAGE (PNG, JPEG, ...; turned upright as its EXIF orientation says, transparent\n"
    "parts laid on white, centre-cropped to 4:3 and scaled to 160 x 120) or the grey test ramp\n"
    "on the default sound output, frame after frame without a gap, for S seconds (above 0, at\n"
    "most 86400) or until Ctrl-C. The first 2 s are silence while the first frame is queued.\n"
#ifdef _WIN32
    // This build has no Hamlib library of its own: radios are keyed over CAT through rigctld.
    "--ptt keys the radio: COM1 or COM2 (also written COM1:, COM2:), any other serial port\n"
    "(COM3 to COM256) by RTS and DTR; or over CAT through Hamlib's rigctld (default\n"
    "127.0.0.1:4532), started beside the station for the radio. A PTT port that cannot be\n"
#else
    "--ptt keys the radio: COM1 or COM2 (also written COM1:, COM2:; /dev/ttyS0, /dev/ttyS1),\n"
    "any serial device (/dev/ttyUSB0, ...) by RTS and DTR; or over CAT, through rigctld\n"
    "(default 127.0.0.1:4532) or through Hamlib itself: hamlib:MODEL:PORT[:BAUD] keys the\n"
    "radio of Hamlib model MODEL ('rigctl -l' lists them; 3073 is the Icom IC-7300, 1 a dummy)\n"
    "on its control port PORT, at BAUD or the model's own speed. A PTT port that cannot be\n"
#endif
    "opened is reported and the picture is sent unkeyed. PTT is released before the sound\n"
    "stops, also on Ctrl-C, SIGTERM and SIGHUP. A release that rigctld does not confirm is\n"
    "tried again, reconnecting, every 0.5 s for up to 10 s (a second Ctrl-C gives up); the\n"
    "message says whether it was confirmed.\n"
    "\n"
    "After T seconds keyed (default 600; 0: no limit) the transmission stops, as a radio's\n"
    "time-out timer would. It also stops when the sound output or the PTT port fails; then,\n"
    "as after the time-out, PTT is released first and the exit status is 1. The summary counts\n"
    "the sound output's underruns (gaps on air).\n"
    "\n"
    "--output plays on another sound device than the default ('nimbrel-cli devices' lists\n"
    "them). --ptt-lines chooses the serial lines that key the radio: both (RTS and DTR, the\n"
    "default), rts or dtr; with -inverted appended (both-inverted, rts-inverted,\n"
    "dtr-inverted) the lines drop to key, for interfaces wired the other way round. A line\n"
    "that does not key is left as the port has it.\n" NIMBREL_IDENTIFICATION_HELP;

int RunTransmit(const std::vector<std::string>& argv) {
    std::vector<std::string> valueOptions{"--seconds", "--ptt", "--tx-timeout", "--ptt-lines",
                                          "--output"};
    valueOptions.insert(valueOptions.end(), IdentificationOptions.begin(),
                        IdentificationOptions.end());
    Arguments args(valueOptions, {"--test-picture"});
    std::string problem;
    if (!args.Parse(argv, problem))
        return UsageError("transmit", problem);
    const bool test = args.Has("--test-picture");
    if (args.positional().size() > 1)
        return UsageError("transmit", "only one image can be given");
    // Equal values are the two wrong cases: both an image and the option given, or neither of
    // them.
    if (test == !args.positional().empty())
        return UsageError("transmit", "give either an image or --test-picture");
    // Negative means no time limit, as the loop below tests it.
    double seconds = -1;
    if (!ParseRunTime(args, seconds))
        return ExitUsage;
    // Zero switches the limit off, which is why the loop tests for a value above 0 before using
    // it.
    double txTimeout = DefaultTxTimeoutSeconds;
    if (!ParseSeconds(args, "--tx-timeout", txTimeout))
        return ExitUsage;
    const std::string pttName = args.Value("--ptt");
    // "close" is refused as a port name because OpenPttPort takes it as the command to close the
    // port, as the shutdown below does.
    if (args.Has("--ptt") &&
        (pttName == "close" || ParsePttName(pttName).kind == PttTarget::Kind::Invalid))
        return UsageError("transmit", "'" + pttName + "' is not a PTT port");
    PttPort ptt;
    if (args.Has("--ptt-lines") && !args.Has("--ptt"))
        return UsageError("transmit",
                          "--ptt-lines needs --ptt (the port whose lines key the radio)");
    if (args.Has("--ptt-lines")) {
        const std::optional<PttLines> lines = ParsePttLines(args.Value("--ptt-lines"));
        if (!lines)
            return UsageError("transmit", "--ptt-lines: '" + args.Value("--ptt-lines") +
                                              "' is not one of both, rts, dtr (with -inverted)");
        // Set before the port is opened, so that the choice of lines is already in place at that
        // moment.
        ptt.lines = *lines;
    }

    Identification identification;
    if (!ParseIdentification(args, identification, problem))
        return UsageError("transmit", problem);
    if (test && identification.enabled)
        return UsageError("transmit",
                          "the test ramp goes out as it is; --callsign marks a picture");

    // The transmitter gets pointers to store and testPicture, so both are declared before tx and
    // outlive it.
    TxFrameStore store;
    std::atomic<int> testPicture{test ? 1 : 0};
    // The image is loaded, with its identification, before any device is opened; an unreadable
    // file therefore never starts the sound or keys the radio.
    if (!test && !LoadTxPicture(args.positional().front(), store, problem, &identification))
        return Fail(args.positional().front(), problem);

    // Comes before the sound and PTT start, so that a Ctrl-C while keyed leads through the release
    // below instead of ending the process with the radio on air.
    CatchStopSignals();
    Transmitter tx;
    const std::string output = args.Value("--output");
    tx.openRing = [&output](std::string& error) { return OpenOutputDevice(output, error); };
    // Zero is the failure here. PTT has not been touched yet, so returning at once leaves nothing
    // to release.
    if (StartTransmitter(tx, TxSource{&store, &testPicture}) == 0)
        return Fail("cannot play on the sound output",
                    SoundDeviceProblem(SoundDirection::Output, output, tx.error));
    // A port that does not open is only reported, and the transmission goes on without keying.
    if (args.Has("--ptt") && OpenPttPort(ptt, pttName) == 0)
        std::fprintf(stderr, "nimbrel-cli: PTT: %s; sending without keying the radio\n",
                     ptt.error.c_str());
    std::string stopped;  // why the transmission had to stop
    // A failure to key is noted, not returned: the loop is then skipped and the shutdown below
    // stops the sound that is already playing.
    if (SetPtt(ptt, 1) == 0)
        stopped = "PTT: " + ptt.fault;

    // Both --seconds and the time-out count from here, after keying, not from the start of the
    // sound.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double nextCheck = PttCheckMs / 1000.0;
    while (stopped.empty() && !StopRequested() && (seconds < 0 || elapsed() < seconds)) {
        // Sleeps at most 0.1 s so that signals and faults are noticed soon, and less near a limit:
        // with --seconds 5 and 4.97 s gone, about 0.03 s remains. The result can drop to zero or
        // below if time passes between the two readings of the clock, hence the test before
        // sleeping.
        double left = seconds < 0 ? 0.1 : std::min(0.1, seconds - elapsed());
        if (txTimeout > 0)
            left = std::min(left, txTimeout - elapsed());
        if (left > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(left));
        // One check per pass can set the reason, and the sound output comes first. The time-out
        // also applies to a longer --seconds: with 900 asked for and a limit of 600, the run stops
        // at about 600 s with a failing exit.
        if (const std::string fault = TransmitterFault(tx); !fault.empty()) {
            stopped = fault;
        } else if (txTimeout > 0 && elapsed() >= txTimeout) {
            char text[96];
            std::snprintf(text, sizeof text, "transmit time-out after %.0f s", txTimeout);
            stopped = text;
        } else if (elapsed() >= nextCheck) {
            // The next check is counted from now and not from the missed deadline, so a slow pass
            // is not followed by a burst of checks.
            nextCheck = elapsed() + PttCheckMs / 1000.0;
            if (CheckPtt(ptt) == 0)
                stopped = "PTT: " + ptt.fault;
        }
    }

    // PTT first, while the sound still plays; then the sound. A release that rigctld did not
    // confirm is tried again for a while (a second Ctrl-C gives up on it).
    const bool keyed = PttOpen(ptt);
    // The signal that ended the loop is already in this count, so only a further one gives up the
    // retries: after one Ctrl-C the count is 1, and the release is abandoned when it reaches 2.
    const int signalsBefore = StopSignalCount();
    const PttRelease release = ReleasePtt(ptt, pttName, PttReleaseRetryForMs, [signalsBefore] {
        return StopSignalCount() > signalsBefore;
    });
    // An earlier reason is kept, but an unconfirmed release by itself is enough to make the run
    // fail.
    if (!release.released && stopped.empty())
        stopped = "PTT: " + ptt.fault;
    const unsigned long long frames = tx.framesQueued.load();
    StopTransmitter(tx);
    // Runs whether or not a port was opened, after the sound has stopped.
    OpenPttPort(ptt, "close");
    // The time is read here, so it includes any seconds spent retrying the release.
    std::fprintf(stderr, "transmit: %.1f s, %llu frames queued, %llu underruns%s\n", elapsed(),
                 frames, static_cast<unsigned long long>(tx.underruns.load()),
                 StopRequested() ? " (stopped by signal)" : "");
    // Stays empty when the release needed no retry. Otherwise it holds one of two endings, for
    // example " (rigctld confirmed it after 1 retry)"; the unconfirmed case below replaces the
    // confirmed wording.
    std::string afterRetries;
    if (release.retries > 0)
        afterRetries = " (rigctld confirmed it after " + std::to_string(release.retries) +
                       (release.retries == 1 ? " retry)" : " retries)");
    if (!release.released && release.retries > 0)
        afterRetries = " (rigctld did not confirm PTT off in " +
                       std::to_string(release.retries) +
                       (release.retries == 1 ? " retry)" : " retries)");
    // The PTT outcome is added only if the port was open before the release; afterwards that could
    // no longer be told. An unkeyed run reports just the reason for stopping.
    if (!stopped.empty())
        return Fail("transmission stopped",
                    stopped + (!keyed               ? ""
                               : release.released ? "; PTT released" + afterRetries
                                                  : "; PTT could not be released" + afterRetries +
                                                        ": the radio may still be keyed"));
    // Reached only when the release succeeded, since a failed one has filled stopped and returned
    // above. It tells the user that a normal run needed retries.
    if (release.retries > 0)
        std::fprintf(stderr, "nimbrel-cli: PTT released%s\n", afterRetries.c_str());
    return 0;
}

}  // namespace nimbrel::cli
