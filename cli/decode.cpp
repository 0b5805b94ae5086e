// SPDX-License-Identifier: GPL-3.0-or-later
// nimbrel-cli decode: a recording made by any program through the robust receiver or the
// station's exact receive chain, writing the received pictures.
#include <sys/stat.h>

#include <bit>
#include <cstdio>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/frame_writer.h"
#include "cli/live_signals.h"
#include "image_io/output_file.h"
#include "image_io/standard_streams.h"
#include "cli/receiver_choice.h"
#include "cli/receiver_options.h"
#include "sound_io/sound_reader.h"
#include "core/rx/receiver.h"
#include "core/tx/synthesiser.h"

namespace nimbrel::cli {

// Decodes a recording into picture files and, on request, a file of discriminator values.
// RunDecode settles the options, opens the reader, checks both outputs and only then opens them.
// Its loop passes blocks of 8-bit samples from SoundReader to PictureReceiver, which works with
// the FrameWriter. The first failure to write is kept in writeError, which ends the loop and skips
// the remaining finishing steps. The values file is committed and the summary printed only once
// the decode has passed its final checks.
const char* const DecodeHelp =
    "usage: nimbrel-cli decode IN [-o DIR] [--receiver robust|exact] [--average N] [--raw RATE]\n"
    "                          [--force] [--verbose]\n"
    "       nimbrel-cli decode IN [-o DIR] --receiver exact [--contrast N] [--brightness N]\n"
    "                          [--sync-level X] [--raw RATE] [--values FILE] [--force]\n"
    "                          [--verbose]\n"
    "\n"
    "Receives the recording IN (any sound file libsndfile reads, and a file it cannot read,\n"
    "such as a phone's M4A/AAC recording, through GStreamer; any sample rate from 4800 Hz,\n"
    "mixed to mono and resampled to 11025 Hz; '-' for standard input) and writes the received\n"
    "pictures as DIR/frame-NNNNNN.png (160 x 120, from 000001; DIR defaults to the current\n"
    "folder and is made if missing; '-' writes the PNG files one after the other to standard\n"
    "output). A recording cut short is decoded as far as it goes, with a warning. Files\n"
    "without a header (raw samples) are read only with --raw RATE, as unsigned 8-bit mono\n"
    "samples at RATE Hz.\n"
    "\n" NIMBREL_RECEIVER_HELP
    "The exact receiver writes a picture equal to the one before it only "
    "once.\n" NIMBREL_RECEIVER_OPTIONS_HELP
    "--values FILE writes every discriminator value as 32-bit little-endian floats.\n"
    "A folder that holds frames already is refused unless --force is given, which removes\n"
    "them first (so that frames of another recording never stand beside the new ones); FILE\n"
    "is not replaced unless --force is given. A summary goes to stderr; --verbose also shows\n"
    "the messages of the sound libraries. Ctrl-C stops the decode: the pictures so far are\n"
    "kept, the summary says \"interrupted\" and the exit status is 130.\n";

int RunDecode(const std::vector<std::string>& argv) {
    std::vector<std::string> valueOptions = {"-o", "--output", "--values", "--raw"};
    // The parser refuses names it was not given, so the shared receiver options must be in the
    // list before Parse; ParseReceiverChoice and ParseReceiverSettings look them up in args
    // afterwards.
    valueOptions.insert(valueOptions.end(), ReceiverOptions.begin(), ReceiverOptions.end());
    valueOptions.insert(valueOptions.end(), ReceiverChoiceOptions.begin(),
                        ReceiverChoiceOptions.end());
    Arguments args(valueOptions, {"--force"});
    std::string problem;
    if (!args.Parse(argv, problem))
        return UsageError("decode", problem);
    if (args.positional().size() != 1)
        return UsageError("decode", "give exactly one recording");
    const std::string in = args.positional().front();
    const bool force = args.Has("--force");
    // --force replaces the folder's frames: those of an earlier run are removed, so that none of
    // them stands beside the new ones as if it had been received from this recording.
    const ExistingFrames existing = force ? ExistingFrames::Replace : ExistingFrames::Refuse;
    ReceiverChoice choice;
    // This helper returns an exit status to pass on, with 0 meaning carry on, while
    // ParseReceiverSettings below returns only success or failure and the status is chosen here.
    if (const int status = ParseReceiverChoice(args, "decode", choice); status != 0)
        return status;

    Receiver rx;
    if (!ParseReceiverSettings(args, rx.settings))
        return ExitUsage;
    // Stays 0 when --raw is absent, and goes to the reader that way. The upper limit of 10,000,000
    // keeps the later cast to int lossless.
    int rawRate = 0;
    if (args.Has("--raw")) {
        const auto v = ParseInteger(args.Value("--raw"), SoundReader::MinRate, 10'000'000);
        if (!v)
            return BadValue("--raw", "'" + args.Value("--raw") + "' is not a sample rate from " +
                                         std::to_string(SoundReader::MinRate) + " to 10000000 Hz");
        rawRate = static_cast<int>(*v);
    }
    // When both spellings are given, -o wins whatever their order, since they are stored as
    // separate options.
    const std::string dir = args.Has("-o")         ? args.Value("-o")
                            : args.Has("--output") ? args.Value("--output")
                                                   : std::string(".");
    const bool valuesWanted = args.Has("--values");
    const std::string valuesPath = args.Value("--values");
    // PNG bytes and raw floats mixed in one stream could not be told apart by whatever reads it.
    if (valuesWanted && valuesPath == "-" && dir == "-")
        return UsageError("decode", "the frames and the values cannot both go to standard output");

    // Everything is checked before anything is made.
    if (in == "-" && StandardStreamClosed(STDIN_FILENO))
        return Fail("-", "standard input is closed; give a sound file or a pipe");
    // "-" is not a path, so it skips these tests. For a real path they give a missing file and a
    // folder their own plain messages before the reader tries it.
    if (in != "-") {
        struct stat st;
        if (::stat(in.c_str(), &st) != 0)
            return Fail(in, "no such file");
        if (S_ISDIR(st.st_mode))
            return Fail(in, "is a folder, not a sound file");
    }
    // Opened ahead of the writer, so a recording that cannot be read ends the command before the
    // frame folder is opened, even with --force.
    SoundReader reader;
    if (!reader.Open(in, rawRate))
        return Fail(in, reader.error());
    if (valuesWanted) {
        if (const std::string p = OutputProblem(valuesPath, force); !p.empty())
            return Fail(valuesPath, p);
    }
    if (const std::string p = FrameWriter::FolderProblem(dir, existing); !p.empty())
        return Fail(dir, p);

    FrameWriter writer;
    if (!writer.Open(dir, existing, problem))
        return Fail(dir, problem);
    OutputFile values;
    if (valuesWanted && !values.Open(valuesPath, force, problem))
        return Fail(valuesPath, problem);

    PictureReceiver receiver(choice, rx, writer);
    std::string writeError;

    // Ctrl-C (or SIGTERM, SIGHUP) ends the decode as the end of the recording would: the
    // pictures so far are written and the summary printed.
    CatchStopSignals();
    constexpr std::size_t Block = 32768;
    std::vector<std::uint8_t> bytes(Block);
    std::vector<float> discriminator(Block);
    std::uint64_t samples = 0;
    // A stop request is looked at between blocks, so the block in hand is finished first: at most
    // 32768 samples, about 3 s of sound at 11025 Hz.
    while (writeError.empty() && !StopRequested()) {
        const std::size_t n = reader.Read(bytes.data(), Block);
        // Zero ends the loop for a finished recording and for a failed read alike; reader.error()
        // tells them apart after the loop.
        if (n == 0)
            break;
        // The discriminator buffer takes one float per sample, hence its Block entries and the n *
        // sizeof(float) bytes written below. A null pointer stands for values not wanted.
        receiver.Process(bytes.data(), n, valuesWanted ? discriminator.data() : nullptr);
        // Picture writes happen inside the receiver, so their failures have to be fetched. Asking
        // after each block stops the decode early instead of running through the rest of a long
        // recording.
        writeError = receiver.writeError();
        samples += n;
        if (valuesWanted) {
            // Keeps the file little-endian on any machine: 1.0f, 0x3F800000, is stored as 00 00 80
            // 3F. Swapping in place is fine because the values are not used again after the write.
            if constexpr (std::endian::native == std::endian::big) {
                for (std::size_t i = 0; i < n; ++i)
                    discriminator[i] = std::bit_cast<float>(
                        __builtin_bswap32(std::bit_cast<std::uint32_t>(discriminator[i])));
            }
            if (!values.Write(discriminator.data(), n * sizeof(float), problem))
                writeError = valuesPath + ": " + problem;
        }
    }
    // The receiver is finished before the writer because it can still write pictures at this
    // point, which is why its writeError is fetched again. A stop by signal leaves writeError
    // empty, so both steps run then too.
    if (writeError.empty()) {
        receiver.Finish();
        writeError = receiver.writeError();
    }
    if (writeError.empty() && !writer.Finish())
        writeError = writer.error();
    if (!writeError.empty())
        return Fail("decode", writeError);
    // Read once, so that the checks below and the exit status agree even if a signal arrives
    // meanwhile. A signal that came after the last block counts as an interruption as well.
    const bool interrupted = StopRequested();
    // After a stop, a read error or an empty result may just come from the stop itself, so neither
    // is treated as a failure. Otherwise this return leaves the values uncommitted, while pictures
    // have already gone to the writer.
    if (!reader.error().empty() && !interrupted)
        return Fail(in, "cannot be read to the end (" + reader.error() + ")");
    if (samples == 0 && !interrupted)
        return Fail(in, "holds no samples");
    // Follows all the failure checks, so only a decode that passed them, or was interrupted,
    // commits its values.
    if (valuesWanted && !values.Commit(problem))
        return Fail(valuesPath, problem);

    // Truncation is only a warning and leaves the exit status at 0. After an interruption it is
    // left out, as the decode did not go to the end anyway.
    if (const std::string t = reader.Truncation(); !t.empty() && !interrupted)
        std::fprintf(stderr, "nimbrel-cli: %s: %s\n", in.c_str(), t.c_str());
    // The level is the station's level bar figure: the signal's peak in steps of 1/128 of full
    // scale. Off the air the bar wants 41 to 79, room for the radio's swings; a file is
    // received alike at any level that does not clip, and encode's files peak at 99.
    std::fprintf(stderr,
                 "%s: %llu samples (%.1f s), %lu frames, %s, input level %d (peak, of 128 at full "
                 "scale; any level below clipping decodes)\n",
                 in.c_str(), static_cast<unsigned long long>(samples),
                 static_cast<double>(samples) / SampleRate, writer.frames(),
                 receiver.Summary().c_str(), receiver.inputLevel());
    // Tested last, so that an interrupted decode has committed its values and printed its summary
    // before it returns its own status.
    if (interrupted) {
        std::fprintf(stderr, "nimbrel-cli: decode: interrupted\n");
        return ExitInterrupted;
    }
    return 0;
}

}  // namespace nimbrel::cli
