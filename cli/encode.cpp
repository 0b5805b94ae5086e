// nimbrel-cli encode: a picture (or the grey test ramp) to a transmission as a WAV file of 8-bit
// unsigned mono samples at 11025 Hz, through the same frame reduction and synthesiser the
// station uses.
#include <sndfile.h>

#include <atomic>
#include <vector>

#include "capture/frame_reduction.h"
#include "cli/command.h"
#include "cli/commands.h"
#include "cli/identification_options.h"
#include "cli/image_io.h"
#include "cli/output_file.h"
#include "tx/synthesiser.h"

namespace nimbrel::cli {

const char* const EncodeHelp =
    "usage: nimbrel-cli encode (IMAGE | --test-picture) [--frames N] -o OUT.wav [--force]\n"
    "                          [--callsign CALL [--id-text TEXT] [--id-corner CORNER]]\n"
    "\n"
    "Makes a transmission of N frames (default 1, at most 100000) from IMAGE (PNG, JPEG, ...),\n"
    "centre-cropped to 4:3 and scaled to 160 x 120, or from the grey test ramp. Each frame is\n"
    "7920 samples (0.7184 s). OUT.wav is 8-bit unsigned mono PCM at 11025 Hz; it is not\n"
    "replaced if it exists, unless --force is given.\n" NIMBREL_IDENTIFICATION_HELP;

int RunEncode(const std::vector<std::string>& argv) {
    std::vector<std::string> valueOptions{"--frames", "-o", "--output"};
    valueOptions.insert(valueOptions.end(), IdentificationOptions.begin(),
                        IdentificationOptions.end());
    Arguments args(valueOptions, {"--test-picture", "--force"});
    std::string problem;
    if (!args.Parse(argv, problem))
        return UsageError("encode", problem);
    const bool test = args.Has("--test-picture");
    if (args.positional().size() > 1)
        return UsageError("encode", "only one image can be given");
    if (test == !args.positional().empty())
        return UsageError("encode", "give either an image or --test-picture");
    const std::string out = args.Has("-o") ? args.Value("-o") : args.Value("--output");
    if (out.empty())
        return UsageError("encode", "an output file is needed (-o OUT.wav)");
    long long frames = 1;
    if (args.Has("--frames")) {
        const auto n = ParseInteger(args.Value("--frames"), 1, 100000);
        if (!n)
            return Fail("--frames",
                        "'" + args.Value("--frames") + "' is not a number from 1 to 100000");
        frames = *n;
    }
    const bool force = args.Has("--force");
    if (!force && PathExists(out))
        return Fail(out, "exists already (use --force to replace it)");

    Identification identification;
    if (!ParseIdentification(args, identification, problem))
        return UsageError("encode", problem);
    if (test && identification.enabled)
        return UsageError("encode", "the test ramp goes out as it is; --callsign marks a picture");

    TxFrameStore store;
    std::atomic<int> testPicture{test ? 1 : 0};
    if (!test && !LoadTxPicture(args.positional().front(), store, problem, &identification))
        return Fail(args.positional().front(), problem);

    OutputFile file(out, force);
    SF_INFO info{};
    info.samplerate = SampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE* sound = sf_open(file.temporaryPath().c_str(), SFM_WRITE, &info);
    if (sound == nullptr)
        return Fail(out, std::string("cannot write: ") + sf_strerror(nullptr));

    Synthesiser synth;
    std::vector<std::uint8_t> buffer(FrameBufferSize);
    const TxSource source{&store, &testPicture};
    bool ok = true;
    for (long long f = 0; f < frames && ok; ++f) {
        const std::size_t n = ComposeFrame(synth, source, buffer.data());
        ok = sf_write_raw(sound, buffer.data(), static_cast<sf_count_t>(n)) ==
             static_cast<sf_count_t>(n);
    }
    const std::string writeError = ok ? std::string() : sf_strerror(sound);
    if (sf_close(sound) != 0 && ok)
        return Fail(out, "cannot write: closing failed");
    if (!ok)
        return Fail(out, "cannot write: " + writeError);
    if (!file.Commit(problem))
        return Fail(out, problem);
    return 0;
}

}  // namespace nimbrel::cli
