// nimbrel-cli decode: a recording made by any program through the robust receiver or the
// station's exact receive chain, writing the received pictures.
#include <sys/stat.h>

#include <bit>
#include <cstdio>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/frame_writer.h"
#include "cli/output_file.h"
#include "cli/receiver_choice.h"
#include "cli/receiver_options.h"
#include "cli/sound_reader.h"
#include "core/rx/receiver.h"
#include "core/tx/synthesiser.h"

namespace nimbrel::cli {

const char* const DecodeHelp =
    "usage: nimbrel-cli decode IN [-o DIR] [--receiver robust|exact] [--average N] [--raw RATE]\n"
    "                          [--force] [--verbose]\n"
    "       nimbrel-cli decode IN [-o DIR] --receiver exact [--contrast N] [--brightness N]\n"
    "                          [--sync-level X] [--raw RATE] [--values FILE] [--force]\n"
    "                          [--verbose]\n"
    "\n"
    "Receives the recording IN (any sound file libsndfile reads, any sample rate from 4800 Hz,\n"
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
    "Existing frames or FILE are not replaced unless --force is given. A summary goes to\n"
    "stderr; --verbose also shows the messages of the sound libraries.\n";

int RunDecode(const std::vector<std::string>& argv) {
    std::vector<std::string> valueOptions = {"-o", "--output", "--values", "--raw"};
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
    ReceiverChoice choice;
    if (const int status = ParseReceiverChoice(args, "decode", choice); status != 0)
        return status;

    Receiver rx;
    if (!ParseReceiverSettings(args, rx.settings))
        return ExitFailure;
    int rawRate = 0;
    if (args.Has("--raw")) {
        const auto v = ParseInteger(args.Value("--raw"), SoundReader::MinRate, 10'000'000);
        if (!v)
            return Fail("--raw", "'" + args.Value("--raw") + "' is not a sample rate from " +
                                     std::to_string(SoundReader::MinRate) + " to 10000000 Hz");
        rawRate = static_cast<int>(*v);
    }
    const std::string dir = args.Has("-o")         ? args.Value("-o")
                            : args.Has("--output") ? args.Value("--output")
                                                   : std::string(".");
    const bool valuesWanted = args.Has("--values");
    const std::string valuesPath = args.Value("--values");
    if (valuesWanted && valuesPath == "-" && dir == "-")
        return UsageError("decode", "the frames and the values cannot both go to standard output");

    // Everything is checked before anything is made.
    if (in != "-") {
        struct stat st;
        if (::stat(in.c_str(), &st) != 0)
            return Fail(in, "no such file");
        if (S_ISDIR(st.st_mode))
            return Fail(in, "is a folder, not a sound file");
    }
    SoundReader reader;
    if (!reader.Open(in, rawRate))
        return Fail(in, reader.error());
    if (valuesWanted) {
        if (const std::string p = OutputProblem(valuesPath, force); !p.empty())
            return Fail(valuesPath, p);
    }
    if (const std::string p = FrameWriter::FolderProblem(dir, force); !p.empty())
        return Fail(dir, p);

    FrameWriter writer;
    if (!writer.Open(dir, force, problem))
        return Fail(dir, problem);
    OutputFile values;
    if (valuesWanted && !values.Open(valuesPath, force, problem))
        return Fail(valuesPath, problem);

    PictureReceiver receiver(choice, rx, writer);
    std::string writeError;

    constexpr std::size_t Block = 32768;
    std::vector<std::uint8_t> bytes(Block);
    std::vector<float> discriminator(Block);
    std::uint64_t samples = 0;
    while (writeError.empty()) {
        const std::size_t n = reader.Read(bytes.data(), Block);
        if (n == 0)
            break;
        receiver.Process(bytes.data(), n, valuesWanted ? discriminator.data() : nullptr);
        writeError = receiver.writeError();
        samples += n;
        if (valuesWanted) {
            if constexpr (std::endian::native == std::endian::big) {
                for (std::size_t i = 0; i < n; ++i)
                    discriminator[i] = std::bit_cast<float>(
                        __builtin_bswap32(std::bit_cast<std::uint32_t>(discriminator[i])));
            }
            if (!values.Write(discriminator.data(), n * sizeof(float), problem))
                writeError = valuesPath + ": " + problem;
        }
    }
    if (writeError.empty()) {
        receiver.Finish();
        writeError = receiver.writeError();
    }
    if (writeError.empty() && !writer.Finish())
        writeError = writer.error();
    if (!writeError.empty())
        return Fail("decode", writeError);
    if (!reader.error().empty())
        return Fail(in, "cannot be read to the end (" + reader.error() + ")");
    if (samples == 0)
        return Fail(in, "holds no samples");
    if (valuesWanted && !values.Commit(problem))
        return Fail(valuesPath, problem);

    if (const std::string t = reader.Truncation(); !t.empty())
        std::fprintf(stderr, "nimbrel-cli: %s: %s\n", in.c_str(), t.c_str());
    std::fprintf(stderr, "%s: %llu samples (%.1f s), %lu frames, %s, input level %d\n", in.c_str(),
                 static_cast<unsigned long long>(samples),
                 static_cast<double>(samples) / SampleRate, writer.frames(),
                 receiver.Summary().c_str(), receiver.inputLevel());
    return 0;
}

}  // namespace nimbrel::cli
