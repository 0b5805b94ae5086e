// SPDX-License-Identifier: GPL-3.0-or-later
// Speech for the channel: espeak-ng speaks a few sentences to a WAV file once per process; the
// file is read (16-bit PCM, any rate and channel count), mixed to one channel, resampled to
// 11025 Hz and scaled to peak amplitude 1. Without espeak-ng there is no speech.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/tx/synthesiser.h"
#include "tests/channel/channel.h"

namespace nimbrel::channel {

namespace {

constexpr const char* Text =
    "Hello from the test station. The picture is coming through with a little noise, "
    "and the signal fades now and then. Please stand by for the next frame; we will send the "
    "test ramp, then a portrait. How do you copy? Over.";

std::uint32_t Little(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The samples of a 16-bit PCM WAV file, channels mixed; empty when it is not one.
std::vector<double> ReadWav(const std::vector<unsigned char>& file, double& rate) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return {};
    int channels = 0, bits = 0;
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const unsigned char* chunk = file.data() + at;
        // espeak-ng writing to a file it cannot seek back in leaves the data size at its
        // largest; the data then runs to the end of the file.
        const std::size_t size = std::min<std::size_t>(Little(chunk + 4, 4), file.size() - at - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            if (Little(chunk + 8, 2) != 1)
                return {};  // not PCM
            channels = static_cast<int>(Little(chunk + 10, 2));
            rate = Little(chunk + 12, 4);
            bits = static_cast<int>(Little(chunk + 22, 2));
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (channels <= 0 || bits != 16 || rate <= 0)
                return {};
            const std::size_t frames = size / (2 * static_cast<std::size_t>(channels));
            std::vector<double> samples(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                double sum = 0;
                for (int c = 0; c < channels; ++c) {
                    const auto v = static_cast<std::int16_t>(
                        Little(chunk + 8 + 2 * (f * channels + static_cast<std::size_t>(c)), 2));
                    sum += v;
                }
                samples[f] = sum / channels / 32768.0;
            }
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

std::vector<double> Speak() {
    const char* dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/nimbrel-speech-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return {};
    close(fd);
    const std::string command =
        "espeak-ng -v en -s 150 -w '" + path + "' \"" + Text + "\" >/dev/null 2>&1";
    std::vector<unsigned char> file;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());

    double rate = 0;
    std::vector<double> speech = ReadWav(file, rate);
    if (speech.empty())
        return {};
    speech = ResampleRate(speech, rate, SampleRate);
    double peak = 0;
    for (double v : speech)
        peak = std::max(peak, std::abs(v));
    if (peak <= 0)
        return {};
    for (double& v : speech)
        v /= peak;
    return speech;
}

}  // namespace

const std::vector<double>& Speech() {
    static const std::vector<double> speech = Speak();
    return speech;
}

}  // namespace nimbrel::channel
