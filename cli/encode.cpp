// SPDX-License-Identifier: GPL-3.0-or-later
// nimbrel-cli encode: a picture (or the grey test ramp) to a transmission as a WAV file of 8-bit
// unsigned mono samples at 11025 Hz, through the same frame reduction and synthesiser the
// station uses.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/identification_options.h"
#include "image_io/output_file.h"
#include "core/capture/frame_reduction.h"
#include "core/tx/synthesiser.h"
#include "image_io/image_io.h"

namespace nimbrel::cli {

const char* const EncodeHelp =
    "usage: nimbrel-cli encode (IMAGE | --test-picture) [--frames N] -o OUT.wav [--force]\n"
    "                          [--verbose] [--callsign CALL [--id-text TEXT] [--id-corner "
    "CORNER]]\n"
    "\n"
    "Makes a transmission of N frames (default 4, at most 100000) from IMAGE (PNG, JPEG, ...),\n"
    "centre-cropped to 4:3 and scaled to 160 x 120, or from the grey test ramp. Each frame is\n"
    "7920 samples (0.7184 s); a receiver needs a frame or two to lock, so the default sends\n"
    "four. OUT.wav is 8-bit unsigned mono PCM at 11025 Hz, '-' for standard output; it is not\n"
    "replaced if it exists, unless --force is given. A FIFO or a device is written as a stream.\n"
    "Pictures of up to 100 megapixels are read, JPEG pictures of any size. --verbose also\n"
    "shows the messages of the image libraries. A photo is turned upright as its EXIF\n"
    "orientation says; transparent parts of a picture are laid on white. A one-line summary\n"
    "goes to stderr.\n" NIMBREL_IDENTIFICATION_HELP;

namespace {

// The canonical 44-byte header of an 8-bit unsigned mono PCM WAV file holding dataBytes (an even
// number) of samples. The length is known before the first sample, so the file can go to a pipe as
// well.
std::array<std::uint8_t, 44> WavHeader(std::uint32_t dataBytes) {
    std::array<std::uint8_t, 44> h{};
    const auto text = [&](std::size_t at, const char(&s)[5]) { std::memcpy(&h[at], s, 4); };
    const auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    text(0, "RIFF");
    put(4, 36 + dataBytes, 4);
    text(8, "WAVE");
    text(12, "fmt ");
    put(16, 16, 4);          // length of the format chunk
    put(20, 1, 2);           // PCM
    put(22, 1, 2);           // mono
    put(24, SampleRate, 4);  // samples per second
    put(28, SampleRate, 4);  // bytes per second
    put(32, 1, 2);           // bytes per sample frame
    put(34, 8, 2);           // bits per sample
    text(36, "data");
    put(40, dataBytes, 4);
    return h;
}

}  // namespace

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
    long long frames = 4;
    if (args.Has("--frames")) {
        const auto n = ParseInteger(args.Value("--frames"), 1, 100000);
        if (!n)
            return BadValue("--frames",
                            "'" + args.Value("--frames") + "' is not a number from 1 to 100000");
        frames = *n;
    }
    const bool force = args.Has("--force");
    if (const std::string p = OutputProblem(out, force); !p.empty())
        return Fail(out, p);

    Identification identification;
    if (!ParseIdentification(args, identification, problem))
        return UsageError("encode", problem);
    if (test && identification.enabled)
        return UsageError("encode", "the test ramp goes out as it is; --callsign marks a picture");

    TxFrameStore store;
    std::atomic<int> testPicture{test ? 1 : 0};
    if (!test && !LoadTxPicture(args.positional().front(), store, problem, &identification))
        return Fail(args.positional().front(), problem);

    // Every frame is SamplesPerFrame long, so the header can give the length before the samples.
    OutputFile file;
    if (!file.Open(out, force, problem))
        return Fail(out, problem);
    const auto header = WavHeader(static_cast<std::uint32_t>(frames * SamplesPerFrame));
    if (!file.Write(header.data(), header.size(), problem))
        return Fail(out, problem);
    Synthesiser synth;
    std::vector<std::uint8_t> buffer(FrameBufferSize);
    const TxSource source{&store, &testPicture};
    for (long long f = 0; f < frames; ++f) {
        const std::size_t n = ComposeFrame(synth, source, buffer.data());
        if (!file.Write(buffer.data(), n, problem))
            return Fail(out, problem);
    }
    if (!file.Commit(problem))
        return Fail(out, problem);
    const std::string from = test ? std::string("the test ramp") : args.positional().front();
    std::fprintf(stderr, "%s: %lld frames, %lld samples (%.1f s), from %s\n",
                 out == "-" ? "standard output" : out.c_str(), frames, frames * SamplesPerFrame,
                 static_cast<double>(frames * SamplesPerFrame) / SampleRate, from.c_str());
    return 0;
}

}  // namespace nimbrel::cli
