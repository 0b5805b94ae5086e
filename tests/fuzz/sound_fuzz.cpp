// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as a sound file, through the sound reader (libsndfile, mixing,
// resampling, quantising) and the whole receive chain, as nimbrel-cli decode runs them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound_io/sound_reader.h"
#include "memory_file.h"
#include "core/rx/receiver.h"

namespace {
// An input whose header promises a high rate conversion can expand a great deal; this many
// samples cover every path of the reader and keep each input quick.
constexpr std::size_t MaxSamples = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nimbrel::fuzz::MemoryFile file(data, size);
    nimbrel::SoundReader reader;
    // GStreamer's decoders are not this target's subject (and not this project's code).
    if (!reader.Open(file.path(), 0, false))
        return 0;

    nimbrel::Receiver rx;
    unsigned frames = 0;
    rx.picture.frameEnded = [&](nimbrel::BoundaryCause) { ++frames; };
    std::vector<std::uint8_t> bytes(4096);
    std::vector<float> values(bytes.size());
    for (std::size_t total = 0; total < MaxSamples;) {
        const std::size_t n = reader.Read(bytes.data(), bytes.size());
        if (n > bytes.size())
            std::abort();  // more than was asked for: the reader overran the caller's buffer
        if (n == 0)
            break;
        nimbrel::ProcessBytes(rx, bytes.data(), n, values.data());
        total += n;
    }
    (void)reader.Truncation();
    return 0;
}
