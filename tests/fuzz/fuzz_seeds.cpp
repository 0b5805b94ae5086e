// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzz targets' seed corpus: a short stretch of the test ramp as a sound file in each
// format family the reader meets (8-bit at 11025 Hz as the station writes it, other rates,
// channel counts and sample formats), receiver inputs with settings, and small pictures in the
// common image formats at the sizes that take the loader's different paths.
// fuzz_seeds DIR   (writes DIR/sound, DIR/receiver, DIR/robust, DIR/picture)
#include <sndfile.h>

#include <QCoreApplication>
#include <QImage>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/tx/synthesiser.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> TestRampFrame() {
    nimbrel::Synthesiser synth;
    nimbrel::TxFrameStore store;
    std::atomic<int> testPicture{1};
    std::vector<std::uint8_t> frame(nimbrel::FrameBufferSize);
    frame.resize(nimbrel::ComposeFrame(synth, {&store, &testPicture}, frame.data()));
    return frame;
}

bool WriteSound(const fs::path& path, int format, int rate, int channels,
                const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "fuzz_seeds: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::vector<float> frames;
    for (float s : samples)
        frames.insert(frames.end(), static_cast<std::size_t>(channels), s);
    const sf_count_t count = static_cast<sf_count_t>(samples.size());
    const bool written = sf_writef_float(file, frames.data(), count) == count;
    return sf_close(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const fs::path dir = argv[1];
    for (const char* part : {"sound", "receiver", "robust", "picture"}) {
        fs::remove_all(dir / part);
        fs::create_directories(dir / part);
    }

    const std::vector<std::uint8_t> frame = TestRampFrame();
    // The sync burst and a few picture lines: enough for a vertical sync and line syncs.
    std::vector<float> stretch;
    for (std::size_t i = 0; i < 1200; ++i)
        stretch.push_back((frame[i] - 128) / 128.0f);
    struct Sound {
        const char* name;
        int format, rate, channels;
    };
    const Sound sounds[] = {
        {"station.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1},
        {"stereo-8000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 11025, 1},
        {"ima-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 1},
        {"44100.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 1},
        {"double.au", SF_FORMAT_AU | SF_FORMAT_DOUBLE, 11025, 1},
        {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 48000, 1},
        {"nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 16000, 1},
        {"alaw.caf", SF_FORMAT_CAF | SF_FORMAT_ALAW, 8000, 1},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 11025, 3},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 11025, 1},
    };
    for (const Sound& s : sounds) {
        if (!WriteSound(dir / "sound" / s.name, s.format, s.rate, s.channels, stretch))
            return 1;
    }
    // Float samples that are no ordinary numbers, as they come and through the resampler.
    std::vector<float> extremes = stretch;
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, 1.5f})
        extremes.insert(extremes.begin() + 150, 40, x);
    for (int rate : {11025, 8000}) {
        const std::string name = "extremes-" + std::to_string(rate) + ".wav";
        if (!WriteSound(dir / "sound" / name, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, extremes))
            return 1;
    }

    // Receiver inputs: the default settings and a negative contrast, then a whole frame.
    struct Settings {
        const char* name;
        std::int32_t contrast, brightness;
        float syncLevel;
    };
    for (const Settings& s :
         {Settings{"defaults", 350, 130, 10.0f}, Settings{"negative", -10, 130, 10.0f}}) {
        std::ofstream out(dir / "receiver" / s.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&s.contrast), 4);
        out.write(reinterpret_cast<const char*>(&s.brightness), 4);
        out.write(reinterpret_cast<const char*>(&s.syncLevel), 4);
        out.write(reinterpret_cast<const char*>(frame.data()),
                  static_cast<std::streamsize>(frame.size()));
        if (!out)
            return 1;
    }

    // Robust receiver inputs: the averaging option (off, 8, negative, the largest), the block
    // length and the actions, then three frames of the test ramp, enough to lock and deliver.
    struct RobustSettings {
        const char* name;
        std::int32_t average;
        std::uint8_t block, actions;
    };
    std::vector<std::uint8_t> frames;
    for (int f = 0; f < 3; ++f) {
        const std::vector<std::uint8_t> more = TestRampFrame();
        frames.insert(frames.end(), more.begin(), more.end());
    }
    for (const RobustSettings& s :
         {RobustSettings{"single", 0, 6, 4}, RobustSettings{"average-8", 8, 255, 7},
          RobustSettings{"negative", -3, 0, 1},
          RobustSettings{"largest", std::numeric_limits<std::int32_t>::max(), 27, 6}}) {
        std::ofstream out(dir / "robust" / s.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&s.average), 4);
        out.write(reinterpret_cast<const char*>(&s.block), 1);
        out.write(reinterpret_cast<const char*>(&s.actions), 1);
        out.write(reinterpret_cast<const char*>(frames.data()),
                  static_cast<std::streamsize>(frames.size()));
        if (!out)
            return 1;
    }

    // Pictures: wider than 4:3, taller, the exact camera size, and too small to crop.
    struct Picture {
        int width, height;
        const char* formats;
    };
    for (const Picture& p : {Picture{24, 12, "png jpg bmp ppm"}, Picture{6, 20, "png jpg"},
                             Picture{160, 120, "png"}, Picture{1, 1, "png"}}) {
        QImage image(p.width, p.height, QImage::Format_RGB888);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                image.setPixel(x, y, qRgb(x * 255 / p.width, y * 255 / p.height, 128));
        for (const QString& format : QString(p.formats).split(' ')) {
            const fs::path path = dir / "picture" /
                                  (std::to_string(p.width) + "x" + std::to_string(p.height) + "." +
                                   format.toStdString());
            if (!image.save(QString::fromStdString(path.string()), format.toLatin1())) {
                std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
