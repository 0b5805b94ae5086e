// nimbrel-cli decode: a recording made by any program through the station's receive chain,
// writing the received picture at every frame boundary.
#include <bit>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/frame_writer.h"
#include "cli/sound_reader.h"
#include "rx/receiver.h"
#include "tx/synthesiser.h"

namespace nimbrel::cli {

const char* const DecodeHelp =
    "usage: nimbrel-cli decode IN [-o DIR] [--contrast N] [--brightness N] [--sync-level X]\n"
    "                          [--values FILE] [--force]\n"
    "\n"
    "Receives the recording IN (any sound file libsndfile reads, any sample rate, mixed to mono\n"
    "and resampled to 11025 Hz) and writes the received picture at every frame boundary as\n"
    "DIR/frame-NNNN.png (160 x 120, from 0001; DIR defaults to the current folder and is made\n"
    "if missing). --contrast (default 350), --brightness (default 130) and --sync-level\n"
    "(default 10.0) are the receiver's settings. --values FILE writes every discriminator value\n"
    "as 32-bit little-endian floats. Existing frames or FILE are not replaced unless --force is\n"
    "given. A summary goes to stderr.\n";

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr)
            std::fclose(f);
    }
};

}  // namespace

int RunDecode(const std::vector<std::string>& argv) {
    Arguments args({"-o", "--output", "--contrast", "--brightness", "--sync-level", "--values"},
                   {"--force"});
    std::string problem;
    if (!args.Parse(argv, problem))
        return UsageError("decode", problem);
    if (args.positional().size() != 1)
        return UsageError("decode", "give exactly one recording");
    const std::string in = args.positional().front();
    const bool force = args.Has("--force");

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
    std::string writeError;
    rx.picture.frameEnded = [&](BoundaryCause) {
        if (writeError.empty() && !writer.Submit(rx.picture.RxPicture.data()))
            writeError = writer.error();
    };

    constexpr std::size_t Block = 32768;
    std::vector<std::uint8_t> bytes(Block);
    std::vector<float> discriminator(Block);
    std::uint64_t samples = 0;
    while (writeError.empty()) {
        const std::size_t n = reader.Read(bytes.data(), Block);
        if (n == 0)
            break;
        ProcessBytes(rx, bytes.data(), n, values ? discriminator.data() : nullptr);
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

    std::fprintf(stderr,
                 "%s: %llu samples (%.1f s), %lu frames, %llu vertical syncs, %llu horizontal "
                 "syncs, input level %d\n",
                 in.c_str(), static_cast<unsigned long long>(samples),
                 static_cast<double>(samples) / SampleRate, writer.frames(),
                 static_cast<unsigned long long>(rx.sync.verticalSyncs),
                 static_cast<unsigned long long>(rx.sync.horizontalSyncs),
                 InputLevel(rx.demod.level));
    return 0;
}

}  // namespace nimbrel::cli
