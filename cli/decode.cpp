// nimbrel-cli decode: a recording made by any program through the robust receiver or the
// station's exact receive chain, writing the received pictures.
#include <bit>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/frame_writer.h"
#include "cli/receiver_choice.h"
#include "cli/sound_reader.h"
#include "rx/receiver.h"
#include "tx/synthesiser.h"

namespace nimbrel::cli {

const char* const DecodeHelp =
    "usage: nimbrel-cli decode IN [-o DIR] [--receiver robust|exact] [--average N] [--force]\n"
    "       nimbrel-cli decode IN [-o DIR] --receiver exact [--contrast N] [--brightness N]\n"
    "                          [--sync-level X] [--values FILE] [--force]\n"
    "\n"
    "Receives the recording IN (any sound file libsndfile reads, any sample rate, mixed to mono\n"
    "and resampled to 11025 Hz) and writes the received pictures as DIR/frame-NNNN.png\n"
    "(160 x 120, from 0001; DIR defaults to the current folder and is made if missing).\n"
    "Existing frames or FILE are not replaced unless --force is given. A summary goes to\n"
    "stderr.\n"
    "\n" NIMBREL_RECEIVER_HELP
    "The exact receiver's settings: --contrast (default 350), --brightness (default 130) and\n"
    "--sync-level (default 10.0); --values FILE writes every discriminator value as 32-bit\n"
    "little-endian floats.\n";

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr)
            std::fclose(f);
    }
};

}  // namespace

int RunDecode(const std::vector<std::string>& argv) {
    std::vector<std::string> valueOptions = {"-o",           "--output",     "--contrast",
                                             "--brightness", "--sync-level", "--values"};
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
    if (args.Has("--contrast")) {
        const auto v = ParseInteger(args.Value("--contrast"), INT32_MIN, INT32_MAX);
        if (!v)
            return Fail("--contrast", "'" + args.Value("--contrast") + "' is not a 32-bit integer");
        rx.settings.Contrast = static_cast<std::int32_t>(*v);
    }
    if (args.Has("--brightness")) {
        const auto v = ParseInteger(args.Value("--brightness"), INT32_MIN, INT32_MAX);
        if (!v)
            return Fail("--brightness",
                        "'" + args.Value("--brightness") + "' is not a 32-bit integer");
        rx.settings.Brightness = static_cast<std::int32_t>(*v);
    }
    if (args.Has("--sync-level")) {
        const auto v = ParseReal(args.Value("--sync-level"), -1e30, 1e30);
        if (!v)
            return Fail("--sync-level",
                        "'" + args.Value("--sync-level") + "' is not a finite number");
        rx.settings.SyncLevel = static_cast<float>(*v);
    }

    if (!PathExists(in))
        return Fail(in, "no such file");
    SoundReader reader;
    if (!reader.Open(in))
        return Fail(in, "not a readable sound file (" + reader.error() + ")");
    if (const std::string t = reader.Truncation(); !t.empty())
        return Fail(in, t);

    const std::filesystem::path dir = args.Has("-o")         ? args.Value("-o")
                                      : args.Has("--output") ? args.Value("--output")
                                                             : std::string(".");
    if (!FrameWriter::PrepareFolder(dir, force, problem))
        return Fail(dir.string(), problem);

    std::unique_ptr<std::FILE, FileCloser> values;
    const std::string valuesPath = args.Value("--values");
    if (args.Has("--values")) {
        if (!force && PathExists(valuesPath))
            return Fail(valuesPath, "exists already (use --force to replace it)");
        values.reset(std::fopen(valuesPath.c_str(), "wb"));
        if (!values)
            return Fail(valuesPath, "cannot be written");
    }

    FrameWriter writer(dir);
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
        receiver.Process(bytes.data(), n, values ? discriminator.data() : nullptr);
        writeError = receiver.writeError();
        samples += n;
        if (values) {
            if constexpr (std::endian::native == std::endian::big) {
                for (std::size_t i = 0; i < n; ++i)
                    discriminator[i] = std::bit_cast<float>(
                        __builtin_bswap32(std::bit_cast<std::uint32_t>(discriminator[i])));
            }
            if (std::fwrite(discriminator.data(), sizeof(float), n, values.get()) != n)
                writeError = valuesPath + ": cannot be written";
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
    if (values && std::fclose(values.release()) != 0)
        return Fail(valuesPath, "cannot be written");
    if (samples == 0)
        return Fail(in, "holds no samples");

    std::fprintf(stderr, "%s: %llu samples (%.1f s), %lu frames, %s, input level %d\n", in.c_str(),
                 static_cast<unsigned long long>(samples),
                 static_cast<double>(samples) / SampleRate, writer.frames(),
                 receiver.Summary().c_str(), receiver.inputLevel());
    return 0;
}

}  // namespace nimbrel::cli
