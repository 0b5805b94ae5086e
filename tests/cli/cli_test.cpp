// SPDX-License-Identifier: GPL-3.0-or-later
// nimbrel-cli as users run it: encode and decode end to end with either receiver, other sample
// rates and channel counts, files that are cut short or damaged, full disks, streams, and the
// one-line errors of bad input. The cases of the exact receiver's own behaviour (its frame
// boundaries, settings and values) name it with --receiver exact.
#include <fcntl.h>
#ifndef _WIN32
#include <gst/gst.h>
#endif
#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#endif

#include <QImage>
#include <QTransform>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/frame_writer.h"
#include "core/rx/picture_assembly.h"
#include "core/rx/receiver.h"
#include "image_io/system_files.h"
#include "sound_io/sound_reader.h"

namespace fs = std::filesystem;

namespace {

struct CliRun {
    int status;
    std::string output;  // stdout and stderr together, unless the command redirects them
};

// Runs a shell command line and collects what it prints.
CliRun Shell(const std::string& command) {
    CliRun run{-1, {}};
#ifdef _WIN32
    // cmd.exe runs it; the tool's output comes as it wrote it.
    std::FILE* pipe = ::_popen(command.c_str(), "rb");
#else
    std::FILE* pipe = ::popen(command.c_str(), "r");
#endif
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
#ifdef _WIN32
    run.status = ::_pclose(pipe);
    // The tool's messages end their lines as Windows text does.
    for (auto at = run.output.find("\r\n"); at != std::string::npos;
         at = run.output.find("\r\n", at))
        run.output.erase(at, 1);
#else
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return run;
}

#ifdef _WIN32
// cmd.exe takes the tool's path in Windows' form: a path of the build machine (under Wine) is on
// drive Z:.
std::string NativeToolPath(std::string path) {
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
const std::string Tool = NativeToolPath(NIMBREL_CLI_PATH);
#else
const std::string Tool = NIMBREL_CLI_PATH;
#endif

CliRun Cli(const std::string& args) {
    return Shell(Tool + " " + args + " 2>&1");
}

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("nimbrel-cli-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The frame files of a folder, in name order.
std::vector<std::string> Frames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// No temporary file is left anywhere under dir.
void ExpectNoLeftovers(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
            << entry.path();
}

// Mean grey of a received picture's row between two columns.
double RowMean(const QImage& image, int row, int x0, int x1) {
    double sum = 0;
    for (int x = x0; x < x1; ++x)
        sum += qGray(image.pixel(x, row));
    return sum / (x1 - x0);
}

// The received test ramp rises from left to right in every picture row pair.
void ExpectRamp(const std::string& png) {
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull()) << png;
    ASSERT_EQ(image.size(), QSize(160, 120));
    for (int row = 4; row < 120; row += 10) {
        const double left = RowMean(image, row, 50, 70), middle = RowMean(image, row, 85, 105),
                     right = RowMean(image, row, 120, 140);
        EXPECT_LT(left + 20, middle) << png << " row " << row;
        EXPECT_LT(middle + 20, right) << png << " row " << row;
    }
    EXPECT_EQ(qGray(image.pixel(5, 60)), 0) << "columns 0-14 stay black";
}

// Writes float samples in -1..1 at 11025 Hz, mono, in a libsndfile format.
void WriteSound(const std::string& path, int format, const std::vector<float>& samples,
                int rate = 11025) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

// The samples of an encoded WAV (44-byte header) as floats.
std::vector<float> Samples(const std::vector<std::uint8_t>& wav) {
    std::vector<float> out;
    for (std::size_t i = 44; i < wav.size(); ++i)
        out.push_back((wav[i] - 128) / 128.0f);
    return out;
}

// An 8-bit 11025 Hz WAV of noise, whose every frame shows a different picture.
void WriteNoise(const std::string& path, std::size_t samples) {
    std::mt19937 rng(7);
    std::vector<float> noise(samples);
    for (float& x : noise)
        x = std::uniform_real_distribution<float>(-0.9f, 0.9f)(rng);
    WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, noise);
}

TEST_F(CliTest, TestPictureRoundTrip) {
    const CliRun encode = Cli("encode --test-picture --frames 3 -o " + Path("ramp.wav"));
    ASSERT_EQ(encode.status, 0);
    EXPECT_EQ(encode.output,
              Path("ramp.wav") + ": 3 frames, 23760 samples (2.2 s), from the test ramp\n");
    const auto wav = ReadBytes(Path("ramp.wav"));
    ASSERT_EQ(wav.size(), 44u + 3 * 7920);
    EXPECT_EQ(wav[44], 191);
    EXPECT_EQ(wav[44 + 7920], 191) << "every frame restarts at phase 0";

    const CliRun run = Cli("decode --receiver exact " + Path("ramp.wav") + " -o " + Path("out") +
                           " --values " + Path("v.f32"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("23760 samples"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("3 vertical syncs"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("input level 99 (peak, of 128 at full scale"), std::string::npos)
        << run.output;
    const auto frames = Frames(Path("out"));
    ASSERT_FALSE(frames.empty());
    ExpectRamp(Path("out/" + frames.back()));

    // The values file holds exactly what the receive chain hands to sync detection.
    nimbrel::Receiver rx;
    std::vector<float> expected(3 * 7920);
    ProcessBytes(rx, wav.data() + 44, expected.size(), expected.data());
    const auto values = ReadBytes(Path("v.f32"));
    ASSERT_EQ(values.size(), expected.size() * 4);
    EXPECT_EQ(std::memcmp(values.data(), expected.data(), values.size()), 0);
}

TEST_F(CliTest, ImageRoundTripWithTheDefaultFrames) {
    // Left half black, right half white, 640 x 360 (16:9, so it is centre-cropped to 4:3).
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 0; y < 360; ++y)
        for (int x = 320; x < 640; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    ASSERT_TRUE(image.save(QString::fromStdString(Path("half.png"))));
    const CliRun encode = Cli("encode " + Path("half.png") + " -o " + Path("half.wav"));
    ASSERT_EQ(encode.status, 0) << encode.output;
    EXPECT_EQ(ReadBytes(Path("half.wav")).size(), 44u + 4 * 7920) << "four frames by default";
    const CliRun decode = Cli("decode --receiver exact " + Path("half.wav") + " -o " + Path("out"));
    ASSERT_EQ(decode.status, 0) << decode.output;
    const auto frames = Frames(Path("out"));
    ASSERT_FALSE(frames.empty());
    QImage rx(QString::fromStdString(Path("out/" + frames.back())));
    ASSERT_FALSE(rx.isNull());
    // Black shows about 31 and white about 186 with the default settings.
    EXPECT_NEAR(RowMean(rx, 60, 45, 70), 31, 8);
    EXPECT_NEAR(RowMean(rx, 60, 110, 140), 186, 8);
}

// A JPEG with an EXIF block that holds only the orientation (tag 0x0112), as a phone writes it.
std::vector<std::uint8_t> WithOrientation(std::vector<std::uint8_t> jpeg, int orientation) {
    const std::vector<std::uint8_t> app1 = {
        0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0,  // APP1, "Exif"
        'M',  'M',  0, 42, 0,   0,   0,   8,          // TIFF header, big-endian
        0,    1,                                      // one entry
        0x01, 0x12, 0, 3,  0,   0,   0,   1,   0, static_cast<std::uint8_t>(orientation),
        0,    0,    0, 0,  0,   0};                           // no further IFD
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());  // after the SOI marker
    return jpeg;
}

// Phone photos are sent upright, as a viewer shows them, whatever way the sensor stored them;
// a picture with transparency is laid on white.
TEST_F(CliTest, PicturesAreSentAsAViewerShowsThem) {
    struct Case {
        const char* name;
        int orientation;  // EXIF: 1 as stored, 3 turned half round, 6 and 8 a quarter
        int width;        // of the upright picture, 4:3
    } cases[] = {{"upright", 1, 320},
                 {"upside-down", 3, 320},
                 {"turned-right", 6, 320},
                 {"turned-left", 8, 320},
                 {"large-turned-right", 6, 4000}};
    for (const Case& c : cases) {
        // Upright: dark on the left, light on the right.
        QImage upright(c.width, c.width * 3 / 4, QImage::Format_RGB32);
        upright.fill(qRgb(20, 20, 20));
        for (int y = 0; y < upright.height(); ++y)
            for (int x = upright.width() / 2; x < upright.width(); ++x)
                upright.setPixel(x, y, qRgb(230, 230, 230));
        // Stored as the camera saw it: the viewer turns it by the orientation to show it.
        const int turn = c.orientation == 3   ? 180
                         : c.orientation == 6 ? 90
                         : c.orientation == 8 ? 270
                                              : 0;
        const QImage stored = upright.transformed(QTransform().rotate(-turn));
        const std::string plain = Path(std::string(c.name) + "-plain.jpg");
        ASSERT_TRUE(stored.save(QString::fromStdString(plain), "jpg", 90));
        const std::string photo = Path(std::string(c.name) + ".jpg");
        WriteBytes(photo, WithOrientation(ReadBytes(plain), c.orientation));
        const std::string wav = Path(std::string(c.name) + ".wav"), out = Path(c.name);
        const CliRun encode = Cli("encode " + photo + " -o " + wav);
        ASSERT_EQ(encode.status, 0) << c.name << ": " << encode.output;
        ASSERT_EQ(Cli("decode --receiver exact " + wav + " -o " + out).status, 0) << c.name;
        QImage rx(QString::fromStdString(out + "/" + Frames(out).back()));
        for (int row : {20, 60, 100}) {
            EXPECT_LT(RowMean(rx, row, 45, 70) + 100, RowMean(rx, row, 110, 140))
                << c.name << " row " << row << ": dark left, light right";
        }
    }

    // Transparent black on the left, half-transparent black on the right.
    QImage clear(160, 120, QImage::Format_ARGB32);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            clear.setPixel(x, y, x < 80 ? qRgba(0, 0, 0, 0) : qRgba(0, 0, 0, 128));
    ASSERT_TRUE(clear.save(QString::fromStdString(Path("clear.png"))));
    ASSERT_EQ(Cli("encode " + Path("clear.png") + " -o " + Path("clear.wav")).status, 0);
    ASSERT_EQ(Cli("decode --receiver exact " + Path("clear.wav") + " -o " + Path("clear")).status,
              0);
    QImage rx(QString::fromStdString(Path("clear/" + Frames(Path("clear")).back())));
    // White shows about 186 and black about 31 with the default settings; half grey between.
    EXPECT_NEAR(RowMean(rx, 60, 45, 70), 186, 10) << "transparent is white";
    EXPECT_NEAR(RowMean(rx, 60, 110, 140), (186 + 31) / 2, 15) << "half-transparent is blended";
}

// An ordinary 48-megapixel photo is read (decoded at a smaller size), and a picture too large
// to be read is refused with its size.
TEST_F(CliTest, LargePictures) {
    {
        QImage photo(8000, 6000, QImage::Format_RGB888);
        for (int y = 0; y < 6000; ++y) {
            std::uint8_t* line = photo.scanLine(y);
            std::memset(line, 20, 4000 * 3);
            std::memset(line + 4000 * 3, 230, 4000 * 3);
        }
        ASSERT_TRUE(photo.save(QString::fromStdString(Path("photo.jpg")), "jpg", 50));
    }
    const CliRun encode = Cli("encode " + Path("photo.jpg") + " -o " + Path("photo.wav"));
    ASSERT_EQ(encode.status, 0) << encode.output;
    ASSERT_EQ(Cli("decode --receiver exact " + Path("photo.wav") + " -o " + Path("out")).status, 0);
    QImage rx(QString::fromStdString(Path("out/" + Frames(Path("out")).back())));
    EXPECT_LT(RowMean(rx, 60, 45, 70) + 100, RowMean(rx, 60, 110, 140)) << "dark left, light right";

    // A PNG whose header claims 20000 x 20000 pixels, with an empty picture.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, std::vector<std::uint8_t> body) {
        const auto put32 = [&](std::uint32_t v) {
            for (int i = 3; i >= 0; --i)
                png.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        put32(static_cast<std::uint32_t>(body.size()));
        body.insert(body.begin(), type, type + 4);
        png.insert(png.end(), body.begin(), body.end());
        std::uint32_t crc = 0xFFFFFFFF;
        for (std::uint8_t byte : body) {
            crc ^= byte;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        put32(~crc);
    };
    chunk("IHDR", {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 2, 0, 0, 0});
    chunk("IDAT", {});
    chunk("IEND", {});
    WriteBytes(Path("huge.png"), png);
    const CliRun huge = Cli("encode " + Path("huge.png") + " -o " + Path("huge.wav"));
    EXPECT_EQ(huge.status, 1);
    EXPECT_NE(huge.output.find("huge.png: too large (20000 x 20000)"), std::string::npos)
        << huge.output;
}

TEST_F(CliTest, CallsignShowsInTheReceivedPicture) {
    QImage grey(160, 120, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    ASSERT_TRUE(grey.save(QString::fromStdString(Path("grey.png"))));
    // Dark (the box) and bright (the letters) pixels in the bottom-left of the received picture.
    const auto darkAndBright = [&](const std::string& extra, const std::string& name) {
        const CliRun encode =
            Cli("encode " + Path("grey.png") + " -o " + Path(name + ".wav") + " " + extra);
        EXPECT_EQ(encode.status, 0) << encode.output;
        const CliRun decode =
            Cli("decode --receiver exact " + Path(name + ".wav") + " -o " + Path(name));
        EXPECT_EQ(decode.status, 0) << decode.output;
        const QImage rx(QString::fromStdString(Path(name + "/" + Frames(Path(name)).back())));
        EXPECT_FALSE(rx.isNull());
        int dark = 0, bright = 0;
        for (int y = 104; y < 114; ++y) {
            for (int x = 32; x < 120; ++x) {
                dark += qGray(rx.pixel(x, y)) < 60;
                bright += qGray(rx.pixel(x, y)) > 150;
            }
        }
        return std::pair{dark, bright};
    };
    const auto [dark, bright] = darkAndBright("--callsign DL1ABC --id-corner bottom-left", "id");
    EXPECT_GT(dark, 100);
    EXPECT_GT(bright, 60);
    EXPECT_EQ(darkAndBright("", "plain"), (std::pair{0, 0}));
}

// Writes the samples of a 11025 Hz u8 recording as a stereo 16-bit file at another rate.
void Resample(const std::vector<std::uint8_t>& bytes, int rate, const std::string& path) {
    std::vector<float> in(bytes.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = (bytes[i] - 128) / 128.0f;
    std::vector<float> out(static_cast<std::size_t>(in.size() * (double(rate) / 11025) + 1000));
    std::size_t done = 0;
    soxr_oneshot(11025, rate, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done,
                 nullptr, nullptr, nullptr);
    std::vector<float> stereo;
    for (std::size_t i = 0; i < done; ++i) {
        stereo.push_back(out[i]);
        stereo.push_back(out[i]);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, stereo.data(), static_cast<sf_count_t>(done));
    sf_close(f);
}

TEST_F(CliTest, OtherRatesAndChannelsAreConverted) {
    ASSERT_EQ(Cli("encode --test-picture --frames 3 -o " + Path("ramp.wav")).status, 0);
    auto wav = ReadBytes(Path("ramp.wav"));
    wav.erase(wav.begin(), wav.begin() + 44);
    for (int rate : {44100, 48000, 8000, 4800}) {
        const std::string file = Path("ramp-" + std::to_string(rate) + ".wav");
        Resample(wav, rate, file);
        const std::string out = Path("out-" + std::to_string(rate));
        const CliRun run = Cli("decode --receiver exact " + file + " -o " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("3 vertical syncs"), std::string::npos)
            << rate << ": " << run.output;
        const auto frames = Frames(out);
        ASSERT_FALSE(frames.empty()) << rate;
        ExpectRamp(out + "/" + frames.back());
    }
}

#ifndef _WIN32
// A phone's recording, made here from the test ramp by GStreamer's own encoders: AAC in an MP4
// container (.m4a), which libsndfile cannot read, and a variable-rate MP3 without a Xing header,
// of which libsndfile reads only as much as the first frame's rate promises (1.8 s of a 9 s
// recording). Both are read to their end. (The Windows build has no GStreamer.)
TEST_F(CliTest, PhoneRecordingsAreReadThroughGStreamer) {
    ASSERT_EQ(Cli("encode --test-picture --frames 6 -o " + Path("ramp.wav")).status, 0);
    gst_init(nullptr, nullptr);
    struct Recording {
        const char* file;
        const char* encoder;
        const char* encode;  // the pipeline from the resampler on
    };
    for (const Recording& r :
         {Recording{"phone.m4a", "avenc_aac",
                    "audio/x-raw,rate=44100,channels=2 ! avenc_aac ! mp4mux"},
          Recording{"phone.mp3", "lamemp3enc",
                    "audio/x-raw,rate=44100,channels=1 ! lamemp3enc target=quality quality=2"}}) {
        SCOPED_TRACE(r.file);
        GstElement* encoder = gst_element_factory_make(r.encoder, nullptr);
        if (encoder == nullptr)
            GTEST_SKIP() << "no " << r.encoder
                         << " (gstreamer1.0-libav and -plugins-good, which scripts/install-deps.sh "
                            "installs)";
        gst_object_unref(encoder);
        GError* err = nullptr;
        GstElement* pipeline = gst_parse_launch(("filesrc location=" + Path("ramp.wav") +
                                                 " ! wavparse ! audioconvert ! audioresample ! " +
                                                 r.encode + " ! filesink location=" + Path(r.file))
                                                    .c_str(),
                                                &err);
        ASSERT_NE(pipeline, nullptr);
        ASSERT_EQ(err, nullptr) << err->message;
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* done = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(GST_MESSAGE_TYPE(done), GST_MESSAGE_EOS);
        gst_message_unref(done);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);

        const std::string out = Path(std::string("out-") + r.file);
        const CliRun run = Cli("decode " + Path(r.file) + " -o " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("6 frames locked"), std::string::npos) << run.output;
        const auto frames = Frames(out);
        ASSERT_GE(frames.size(), 5u);
        ExpectRamp(out + "/" + frames.back());
    }
}
#endif

TEST(QuantiseSample, NonFiniteSamplesAreSilenceOrClipped) {
    using nimbrel::QuantiseSample;
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(QuantiseSample(nan), 128);
    EXPECT_EQ(QuantiseSample(-nan), 128);
    EXPECT_EQ(QuantiseSample(inf), 255);
    EXPECT_EQ(QuantiseSample(-inf), 0);
    EXPECT_EQ(QuantiseSample(3e38f), 255);
    EXPECT_EQ(QuantiseSample(0.5f), 192);
}

TEST_F(CliTest, NonFiniteSamplesInAFloatRecording) {
    ASSERT_EQ(Cli("encode --test-picture --frames 3 -o " + Path("ramp.wav")).status, 0);
    auto samples = Samples(ReadBytes(Path("ramp.wav")));
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    for (std::size_t i = 100; i < samples.size(); i += 997)
        samples[i] = (i / 997) % 3 == 0 ? nan : (i / 997) % 3 == 1 ? inf : -inf;
    // At 11025 Hz the samples are quantised directly; at 22050 Hz they pass the resampler.
    for (int rate : {11025, 22050}) {
        std::vector<float> at = samples;
        if (rate == 22050) {
            at.clear();
            for (float x : samples) {
                at.push_back(x);
                at.push_back(x);
            }
        }
        const std::string file = Path("f" + std::to_string(rate) + ".wav");
        WriteSound(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, at, rate);
        const std::string out = Path("out" + std::to_string(rate));
        const CliRun run = Cli("decode --receiver exact " + file + " -o " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        const auto frames = Frames(out);
        ASSERT_FALSE(frames.empty()) << rate;
        EXPECT_NE(run.output.find("vertical syncs"), std::string::npos) << run.output;
    }
}

// Cut to about 60 %, every format is decoded as far as it goes, with one line of warning.
TEST_F(CliTest, TruncatedRecordingsAreDecodedWithAWarning) {
    ASSERT_EQ(Cli("encode --test-picture --frames 5 -o " + Path("ramp.wav")).status, 0);
    const auto samples = Samples(ReadBytes(Path("ramp.wav")));
    struct Format {
        const char* name;
        int format;
    } formats[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},   {"wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
        {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},   {"nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    };
    for (const Format& f : formats) {
        const std::string full = Path(std::string("full.") + f.name);
        WriteSound(full, f.format, samples);
        auto bytes = ReadBytes(full);
        bytes.resize(bytes.size() * 6 / 10);
        const std::string cut = Path(std::string("cut.") + f.name);
        WriteBytes(cut, bytes);

        const CliRun whole =
            Cli("decode --receiver exact " + full + " -o " + Path(std::string("w-") + f.name));
        EXPECT_EQ(whole.status, 0) << f.name << ": " << whole.output;
        EXPECT_EQ(whole.output.find("truncated"), std::string::npos)
            << f.name << ": " << whole.output;

        const std::string out = Path(std::string("c-") + f.name);
        const CliRun run = Cli("decode --receiver exact " + cut + " -o " + out);
        EXPECT_EQ(run.status, 0) << f.name << ": " << run.output;
        unsigned long present = 0, promised = 0;
        const auto at = run.output.find("truncated: ");
        ASSERT_NE(at, std::string::npos) << f.name << ": " << run.output;
        ASSERT_EQ(std::sscanf(run.output.c_str() + at, "truncated: %lu of %lu samples", &present,
                              &promised),
                  2)
            << run.output;
        EXPECT_EQ(promised, samples.size()) << f.name;
        EXPECT_GT(present, samples.size() / 3) << f.name;
        EXPECT_LT(present, samples.size()) << f.name;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
        EXPECT_FALSE(Frames(out).empty()) << f.name;
    }
    // From a pipe the promise comes from the header as well. (cmd.exe has no program that
    // copies a file's bytes unchanged into a pipe; scripts/windows/compare-cli.sh pipes into the
    // Windows tool.)
#ifndef _WIN32
    const CliRun piped = Shell("cat " + Path("cut.wav") + " | " + Tool +
                               " decode --receiver exact - -o " + Path("piped") + " 2>&1");
    EXPECT_EQ(piped.status, 0) << piped.output;
    EXPECT_NE(piped.output.find("-: truncated: "), std::string::npos) << piped.output;
#endif
}

TEST_F(CliTest, HeaderlessFilesOnlyOnRequest) {
    ASSERT_EQ(Cli("encode --test-picture --frames 3 -o " + Path("ramp.wav")).status, 0);
    auto ramp = ReadBytes(Path("ramp.wav"));
    ramp.erase(ramp.begin(), ramp.begin() + 44);
    // libsndfile guesses the first four formats from the name alone.
    for (const char* ext : {"au", "snd", "vox", "gsm", "raw"}) {
        const std::string file = Path(std::string("ramp.") + ext);
        WriteBytes(file, ramp);
        const CliRun refused = Cli("decode --receiver exact " + file + " -o " + Path("refused"));
        EXPECT_EQ(refused.status, 1) << ext;
        if (std::string(ext) != "raw") {
            EXPECT_NE(refused.output.find("has no header that names its format; --raw RATE"),
                      std::string::npos)
                << ext << ": " << refused.output;
        }
        const std::string out = Path(std::string("out-") + ext);
        const CliRun raw = Cli("decode --receiver exact " + file + " --raw 11025 -o " + out);
        ASSERT_EQ(raw.status, 0) << ext << ": " << raw.output;
        EXPECT_NE(raw.output.find("23760 samples"), std::string::npos) << raw.output;
        ExpectRamp(out + "/" + Frames(out).back());
    }
    EXPECT_FALSE(fs::exists(Path("refused")));
}

// A 44-byte WAV header with another sample rate.
std::vector<std::uint8_t> WithRate(std::vector<std::uint8_t> wav, std::uint32_t rate) {
    for (int i = 0; i < 4; ++i) {
        wav[24 + i] = static_cast<std::uint8_t>(rate >> (8 * i));
        wav[28 + i] = static_cast<std::uint8_t>(rate >> (8 * i));  // bytes per second
    }
    return wav;
}

TEST_F(CliTest, BadInputGetsOneLineNamingTheProblem) {
    ASSERT_EQ(Cli("encode --test-picture --frames 2 -o " + Path("good.wav")).status, 0);
    const auto good = ReadBytes(Path("good.wav"));
    std::ofstream(Path("text.wav")) << "this is not a sound file\n";
    std::ofstream(Path("text.png")) << "this is not a picture\n";
    WriteBytes(Path("rate3.wav"), WithRate(good, 3));
    WriteBytes(Path("rate4799.wav"), WithRate(good, 4799));
    {
        // AIFF with a sample rate of 0.5 Hz (80-bit extended 0.5: exponent 0x3FFE).
        WriteSound(Path("half.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, Samples(good));
        auto aiff = ReadBytes(Path("half.aiff"));
        const auto comm = std::search(aiff.begin(), aiff.end(), "COMM", "COMM" + 4) - aiff.begin();
        const std::uint8_t half[10] = {0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0};
        std::copy(half, half + 10, aiff.begin() + comm + 16);
        WriteBytes(Path("half.aiff"), aiff);
    }
    std::vector<std::uint8_t> mp3 = {0xFF, 0xFB, 0x90, 0x64};  // an MPEG frame header, no frame
    mp3.resize(20, 0);
    WriteBytes(Path("tiny.mp3"), mp3);
    {
        SF_INFO info{};
        info.samplerate = 11025;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
        sf_close(sf_open(Path("empty.wav").c_str(), SFM_WRITE, &info));
    }
    // Pictures cut short or damaged.
    QImage picture(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            picture.setPixel(x, y, qRgb(x, y, x ^ y));
    for (const char* format : {"png", "jpg", "bmp"}) {
        const std::string whole = Path(std::string("whole.") + format);
        ASSERT_TRUE(picture.save(QString::fromStdString(whole), format));
        auto bytes = ReadBytes(whole);
        bytes.resize(bytes.size() / 2);
        WriteBytes(Path(std::string("cut.") + format), bytes);
    }
    // Qt writes no GIF: a grey 4 x 3 one by hand, and the same without its trailer.
    const std::vector<std::uint8_t> gif = {
        'G', 'I',  'F', '8', '9', 'a', 4, 0, 3, 0, 0x80, 0, 0, 0x7E, 0x7E, 0x7E, 0, 0,
        0,   0x2C, 0,   0,   0,   0,   4, 0, 3, 0, 0,    2, 3, 0x84, 0x8F, 0x56, 0, 0x3B};
    WriteBytes(Path("whole.gif"), gif);
    WriteBytes(Path("cut.gif"), {gif.begin(), gif.end() - 1});
    for (const char* format : {"png", "jpg", "bmp", "gif"}) {
        const std::string whole = Path(std::string("whole.") + format);
        const CliRun run = Cli("encode " + whole + " -o " + Path(std::string("whole-") + format));
        EXPECT_EQ(run.status, 0) << whole << ": " << run.output;
    }
    {
        auto png = ReadBytes(Path("whole.png"));
        for (std::size_t i = 200; i < png.size(); i += 1000)
            png[i] ^= 0x55;
        WriteBytes(Path("mutated.png"), png);
    }
    fs::create_directories(Path("folder"));
    {
        std::mt19937 rng(3);
        std::vector<std::uint8_t> noise(4000);
        for (auto& b : noise)
            b = static_cast<std::uint8_t>(rng());
        WriteBytes(Path("noise.bin"), noise);  // samples without a header, under no known name
    }

    // One rule for the exit status: 1 when the command line is right but the input is not, 2 when
    // the command line is wrong (an unknown option, a missing argument, an option's value).
    constexpr int Usage = 2;
    struct Case {
        std::string args, expected;
        int status = 1;
    } cases[] = {
        {"decode --receiver exact " + Path("missing.wav"), "missing.wav: no such file"},
        {"decode --receiver exact " + Path("folder"), "folder: is a folder, not a sound file"},
        {"decode --receiver exact " + Path("text.wav"), "text.wav: not a readable sound file"},
        {"decode --receiver exact " + Path("tiny.mp3"), "tiny.mp3: not a readable sound file"},
        {"decode --receiver exact " + Path("empty.wav"), "empty.wav: holds no samples"},
        {"decode --receiver exact " + Path("rate3.wav"),
         "rate3.wav: its sample rate of 3 Hz cannot carry"},
        {"decode --receiver exact " + Path("rate4799.wav"), "sample rate of 4799 Hz"},
        {"decode --receiver exact " + Path("half.aiff"), "half.aiff: its sample rate of "},
        {"decode --receiver exact " + Path("good.wav") + " --raw 3",
         "--raw: '3' is not a sample rate", Usage},
        {"decode --receiver exact " + Path("good.wav") + " --bogus", "unknown option --bogus",
         Usage},
        {"decode --receiver exact " + Path("good.wav") + " -o " + Path("good.wav"),
         "good.wav: is not a folder"},
        {"decode --receiver exact " + Path("good.wav") + " -o " + Path("good.wav/x"),
         "is not a folder"},
        {"decode --receiver exact " + Path("good.wav") + " --values " + Path("folder"),
         "folder: is a folder"},
        {"decode --receiver exact " + Path("good.wav") + " --values " + Path("nodir/v"),
         "the folder " + Path("nodir") + " does not exist"},
        {"decode --receiver exact " + Path("good.wav") + " -o - --values -",
         "cannot both go to standard output", Usage},
        {"decode " + Path("good.wav") + " --receiver fast", "'fast' is neither robust nor exact",
         Usage},
        {"decode " + Path("good.wav") + " --values v.f32", "--values needs --receiver exact",
         Usage},
        {"decode " + Path("good.wav") + " --contrast 410", "--contrast needs --receiver exact",
         Usage},
        {"decode " + Path("good.wav") + " --receiver robust --brightness 135",
         "--brightness needs --receiver exact", Usage},
        {"decode " + Path("good.wav") + " --sync-level 6", "--sync-level needs --receiver exact",
         Usage},
        {"decode " + Path("good.wav") + " --receiver exact --average 8",
         "--average needs --receiver robust", Usage},
        {"decode " + Path("good.wav") + " --average x", "--average: 'x' is not a whole number",
         Usage},
        {"decode " + Path("good.wav") + " --average -1", "--average: '-1' is not a whole number",
         Usage},
        {"decode " + Path("good.wav") + " --average 1001", "from 0 to 1000", Usage},
        {"encode " + Path("missing.png") + " -o " + Path("o.wav"), "missing.png: no such file"},
        {"encode " + Path("folder") + " -o " + Path("o.wav"), "folder: is a folder, not an image"},
        {"encode " + Path("text.png") + " -o " + Path("o.wav"), "text.png: not a readable image"},
        {"encode " + Path("cut.png") + " -o " + Path("o.wav"), "cut.png: is damaged or cut short"},
        {"encode " + Path("cut.jpg") + " -o " + Path("o.wav"), "cut.jpg: is damaged or cut short"},
        {"encode " + Path("cut.bmp") + " -o " + Path("o.wav"), "cut.bmp: is cut short"},
        {"encode " + Path("cut.gif") + " -o " + Path("o.wav"), "cut.gif: is cut short"},
        {"encode " + Path("mutated.png") + " -o " + Path("o.wav"), "mutated.png: is damaged"},
        {"encode --test-picture -o " + Path("folder"), "folder: is a folder; give a file name"},
        {"encode --test-picture -o " + Path("nodir/o.wav"),
         "the folder " + Path("nodir") + " does not exist"},
        {"encode --test-picture --frames 0 -o " + Path("o.wav"), "--frames", Usage},
        {"encode --test-picture --frames 100001 -o " + Path("o.wav"), "--frames", Usage},
        {"encode --test-picture", "-o OUT.wav", Usage},
        {"encode --test-picture --callsign K1ABC -o " + Path("o.wav"), "--callsign marks a picture",
         Usage},
        {"encode " + Path("text.png") + " --id-text hi -o " + Path("o.wav"), "need --callsign",
         Usage},
        {"encode " + Path("text.png") + " --callsign K1~ -o " + Path("o.wav"), "('~')", Usage},
        {"encode " + Path("text.png") + " --callsign K1ABC --id-text \"NBTV 73 DE K\" -o " +
             Path("o.wav"),
         "longer than 10", Usage},
        {"encode " + Path("text.png") + " --callsign K1ABC --id-corner middle -o " + Path("o.wav"),
         "is not top-left", Usage},
        {"transmogrify", "unknown command", Usage},
        {"decode " + Path("noise.bin"), "--raw RATE"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
#ifdef NIMBREL_CLI_LIVE
    // Refused before any sound device or PTT port is opened.
    all.push_back(
        {"transmit --test-picture --seconds -1", "--seconds: '-1' is not a number", Usage});
    all.push_back({"receive --receiver exact -o " + Path("rx") + " --seconds 1x",
                   "--seconds: '1x' is not a number", Usage});
    all.push_back({"receive --receiver exact -o " + Path("rx") + " --contrast 7",
                   "--contrast: '7' is not a value", Usage});
    all.push_back({"receive --receiver exact -o " + Path("good.wav") + " --seconds 1",
                   "good.wav: is not a folder"});
    all.push_back({"receive -o " + Path("rx") + " --receiver exact --average 2",
                   "--average needs --receiver robust", Usage});
    all.push_back(
        {"receive -o " + Path("rx") + " --receiver none", "neither robust nor exact", Usage});
    all.push_back({"receive -o " + Path("rx") + " --sync-level 6",
                   "--sync-level needs --receiver exact", Usage});
    all.push_back(
        {"transmit --test-picture --tx-timeout 5m", "--tx-timeout: '5m' is not a number", Usage});
    all.push_back({"transmit --test-picture --ptt /dev/null --ptt-lines rts+dtr",
                   "--ptt-lines: 'rts+dtr'", Usage});
    all.push_back({"transmit --test-picture --ptt-lines rts", "--ptt-lines needs --ptt", Usage});
    all.push_back({"transmit --test-picture --ptt hamlib:IC-7300:/dev/ttyUSB0",
                   "'hamlib:IC-7300:/dev/ttyUSB0' is not a PTT port", Usage});
    all.push_back(
        {"transmit --test-picture --seconds 0", "--seconds: 0 would run for no time", Usage});
    all.push_back({"receive -o " + Path("rx") + " --seconds 0", "or leave --seconds out", Usage});
    all.push_back({"devices extra", "devices: takes no arguments", Usage});
#endif
    for (const auto& c : all) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.output.find(c.expected), std::string::npos)
            << c.args << " said: " << run.output;
        if (c.args.rfind("transmogrify", 0) != 0) {
            EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        }
    }
    EXPECT_FALSE(fs::exists(Path("o.wav")));
    EXPECT_FALSE(fs::exists(Path("frame-000001.png")));
    EXPECT_FALSE(fs::exists(Path("rx")));
    EXPECT_FALSE(fs::exists(Path("nodir")));
    ExpectNoLeftovers(dir_);

    // The libraries' own messages come with --verbose, after the tool's line is kept.
    const CliRun verbose = Cli("encode " + Path("cut.jpg") + " -o " + Path("o.wav") + " --verbose");
    EXPECT_NE(verbose.output.find("Corrupt JPEG data"), std::string::npos) << verbose.output;
    EXPECT_NE(verbose.output.find("cut.jpg: is damaged"), std::string::npos) << verbose.output;
}

// Each setting takes what the RX Settings dialog can step to from its start value, no more.
TEST_F(CliTest, ReceiverSettingsWithinWhatTheDialogReaches) {
    ASSERT_EQ(Cli("encode --test-picture --frames 2 -o " + Path("good.wav")).status, 0);
    struct Case {
        const char* option;
        const char* value;
        bool accepted;
    } cases[] = {
        {"--contrast", "5", true},           {"--contrast", "-10", true},
        {"--contrast", "2147483645", true},  {"--contrast", "-2147483635", true},
        {"--contrast", "-5", false},         {"--contrast", "351", false},
        {"--contrast", "2147483660", false}, {"--contrast", "-2147483650", false},
        {"--brightness", "0", true},         {"--brightness", "-2147483645", true},
        {"--brightness", "7", false},        {"--brightness", "x", false},
        {"--sync-level", "0", true},         {"--sync-level", "-2", true},
        {"--sync-level", "33554432", true},  {"--sync-level", "11", false},
        {"--sync-level", "33554434", false}, {"--sync-level", "1e9", false},
        {"--sync-level", "nan", false},
    };
    for (const Case& c : cases) {
        const std::string out = Path(std::string("out") + c.option + c.value);
        const CliRun run = Cli("decode --receiver exact " + Path("good.wav") + " -o " + out + " " +
                               c.option + " " + c.value);
        if (c.accepted) {
            EXPECT_EQ(run.status, 0) << c.option << " " << c.value << ": " << run.output;
        } else {
            EXPECT_EQ(run.status, 2) << c.option << " " << c.value;
            EXPECT_NE(run.output.find(std::string(c.option) + ": '" + c.value + "'"),
                      std::string::npos)
                << run.output;
            EXPECT_NE(run.output.find(" in steps of "), std::string::npos) << run.output;
            EXPECT_NE(run.output.find(", from "), std::string::npos) << run.output;
            EXPECT_FALSE(fs::exists(out));
        }
    }
    // A contrast below zero shows the negative; the test ramp then falls from left to right.
    ASSERT_EQ(Cli("decode --receiver exact " + Path("good.wav") + " -o " + Path("neg") +
                  " --contrast -10 "
                  "--brightness 130 --sync-level 10")
                  .status,
              0);
    for (const std::string& name : Frames(Path("neg"))) {
        QImage image(QString::fromStdString(Path("neg/" + name)));
        EXPECT_GT(RowMean(image, 60, 50, 70), RowMean(image, 60, 120, 140)) << name;
    }
}

TEST_F(CliTest, ExistingOutputIsKeptUnlessForced) {
    ASSERT_EQ(Cli("encode --test-picture -o " + Path("a.wav")).status, 0);
    std::ofstream(Path("keep.wav")) << "precious";
    const CliRun refused = Cli("encode --test-picture -o " + Path("keep.wav"));
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("exists already"), std::string::npos);
    EXPECT_EQ(ReadBytes(Path("keep.wav")).size(), 8u);
    EXPECT_EQ(Cli("encode --test-picture --force -o " + Path("keep.wav")).status, 0);
    EXPECT_EQ(ReadBytes(Path("keep.wav")), ReadBytes(Path("a.wav")));

#ifndef _WIN32
    // Through a link, the file it points to is replaced and the link stays.
    std::ofstream(Path("target.wav")) << "old";
    fs::create_symlink(Path("target.wav"), Path("link.wav"));
    EXPECT_EQ(Cli("encode --test-picture --force -o " + Path("link.wav")).status, 0);
    EXPECT_TRUE(fs::is_symlink(Path("link.wav")));
    EXPECT_EQ(ReadBytes(Path("target.wav")), ReadBytes(Path("a.wav")));
#endif

    ASSERT_EQ(Cli("decode --receiver exact " + Path("a.wav") + " -o " + Path("out")).status, 0);
    EXPECT_NE(Cli("decode --receiver exact " + Path("a.wav") + " -o " + Path("out")).status, 0);
    EXPECT_EQ(
        Cli("decode --receiver exact " + Path("a.wav") + " -o " + Path("out") + " --force").status,
        0);
    ExpectNoLeftovers(dir_);
}

// Standard input and output, FIFOs and character devices are streams: written into, never
// replaced.
#ifndef _WIN32
// A standard stream that is closed is refused, not waited on or written into whatever file
// happened to take its number. (cmd.exe cannot start a program with a standard stream closed.)
TEST_F(CliTest, AClosedStandardStreamIsAnError) {
    ASSERT_EQ(Cli("encode --test-picture --frames 1 -o " + Path("one.wav")).status, 0);
    const struct {
        std::string command, said;
    } cases[] = {
        {"decode - -o " + Path("frames") + " <&- 2>&1", "standard input is closed"},
        {"encode --test-picture --frames 1 -o - 2>&1 >&-", "standard output is closed"},
        {"decode " + Path("one.wav") + " -o - 2>&1 >&-", "standard output is closed"},
    };
    for (const auto& c : cases) {
        const CliRun run = Shell("timeout 20 " + Tool + " " + c.command);
        EXPECT_EQ(run.status, 1) << c.command << ": " << run.output;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A sanitizer's runtime starts before the program and may take a closed stream's number
        // itself; the tool then fails on what it finds there rather than naming the stream.
        EXPECT_NE(run.output.find(c.said), std::string::npos) << c.command << ": " << run.output;
#endif
    }
    EXPECT_FALSE(fs::exists(Path("frames")));
}
#endif

TEST_F(CliTest, StreamsAreWrittenIntoNotReplaced) {
    ASSERT_EQ(Cli("encode --test-picture --frames 3 -o " + Path("ramp.wav")).status, 0);
    const auto ramp = ReadBytes(Path("ramp.wav"));

    EXPECT_EQ(Shell(Tool + " encode --test-picture --frames 3 -o - > " + Path("stdout.wav")).status,
              0);
    EXPECT_EQ(ReadBytes(Path("stdout.wav")), ramp);

#ifndef _WIN32
    // Windows has neither FIFOs in its file system nor a device that is always full.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    std::vector<std::uint8_t> received;
    std::thread reader([&] { received = ReadBytes(Path("fifo")); });
    const CliRun fifo = Cli("encode --test-picture --frames 3 --force -o " + Path("fifo"));
    reader.join();
    EXPECT_EQ(fifo.status, 0) << fifo.output;
    EXPECT_EQ(received, ramp);
    struct stat st;
    ASSERT_EQ(::lstat(Path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A recording from a FIFO.
    ASSERT_EQ(::mkfifo(Path("in-fifo").c_str(), 0600), 0);
    std::thread writer([&] { WriteBytes(Path("in-fifo"), ramp); });
    const CliRun fromFifo =
        Cli("decode --receiver exact " + Path("in-fifo") + " -o " + Path("from-fifo"));
    writer.join();
    EXPECT_EQ(fromFifo.status, 0) << fromFifo.output;
    EXPECT_NE(fromFifo.output.find("23760 samples"), std::string::npos) << fromFifo.output;

    // A character device that takes nothing: the write fails and the node stays.
    if (::access("/dev/full", W_OK) == 0) {
        const CliRun full = Cli("encode --test-picture --force -o /dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.output.find("/dev/full: cannot be written (No space left on device)"),
                  std::string::npos)
            << full.output;
        ASSERT_EQ(::stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
#endif

    // decode from standard input, the frames to standard output as one PNG after the other.
    const CliRun piped = Shell(Tool + " decode --receiver exact - -o - < " + Path("ramp.wav") +
                               " > " + Path("frames.png") + " 2> " + Path("summary"));
    EXPECT_EQ(piped.status, 0);
    const auto stream = ReadBytes(Path("frames.png"));
    const auto summary = ReadBytes(Path("summary"));
    const std::string summaryText(summary.begin(), summary.end());
    unsigned long frames = 0;
    const auto at = summaryText.find("samples");
    ASSERT_NE(at, std::string::npos) << summaryText;
    ASSERT_EQ(
        std::sscanf(summaryText.c_str() + summaryText.find(", ", at) + 2, "%lu frames", &frames), 1)
        << summaryText;
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned long pictures = 0;
    for (auto it = stream.begin();
         (it = std::search(it, stream.end(), signature, signature + 8)) != stream.end(); ++it)
        ++pictures;
    EXPECT_GE(frames, 1u);
    EXPECT_EQ(pictures, frames);
    EXPECT_TRUE(QImage::fromData(stream.data(), static_cast<int>(stream.size())).size() ==
                QSize(160, 120));
}

#ifndef _WIN32
// A small file system of its own for the full-disk cases: a tmpfs where the machine lets the
// test mount one, else a limit on the size of the files the tool may write.
class SmallDisk {
  public:
    explicit SmallDisk(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir_);
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=96k") == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount(dir_.c_str());
    }
    // The command line that runs the tool with this disk's limit.
    std::string Run(const std::string& args) const {
        if (mounted_)
            return Tool + " " + args + " 2>&1";
        // The shell ignores SIGXFSZ, so that a write past the limit fails with EFBIG.
        return "trap '' XFSZ; ulimit -f 4; exec " + Tool + " " + args + " 2>&1";
    }
    bool mounted() const { return mounted_; }

  private:
    fs::path dir_;
    bool mounted_ = false;
};

// Noise alone: no picture, and the summary names no clock or tuning read from the noise.
TEST_F(CliTest, RobustDecodeOfNoiseSaysNoSignal) {
    WriteNoise(Path("noise.wav"), 7920 * 20);
    const CliRun run = Cli("decode " + Path("noise.wav") + " -o " + Path("frames"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(", 0 frames, robust receiver, 0 frames locked, no signal"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("ppm"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(Path("frames/frame-000001.png")));
}

TEST_F(CliTest, AFullDiskIsAnErrorAndLeavesNoPartialFile) {
    WriteNoise(Path("noise.wav"), 7920 * 40);
    const SmallDisk disk(dir_ / "small");
    struct Case {
        std::string args, expected;
    } cases[] = {
        {"decode --receiver exact " + Path("noise.wav") + " -o " + Path("small/frames"), "frame-"},
        {"decode --receiver exact " + Path("noise.wav") + " -o " + Path("small/values-frames") +
             " --values " + Path("small/v.f32"),
         ""},
    };
    for (const Case& c : cases) {
        const CliRun run = Shell(disk.Run(c.args));
        EXPECT_EQ(run.status, 1) << c.args << ": " << run.output;
        EXPECT_NE(run.output.find(disk.mounted() ? "No space left on device" : "File too large"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
    EXPECT_FALSE(fs::exists(Path("small/v.f32")));
    // What is there under a frame's name is a whole picture.
    for (const char* folder : {"small/frames", "small/values-frames"}) {
        for (const std::string& name : Frames(Path(folder))) {
            EXPECT_EQ(QImage(QString::fromStdString(Path(folder) + "/" + name)).size(),
                      QSize(160, 120))
                << name;
        }
    }
    ExpectNoLeftovers(dir_);
}
#endif

TEST_F(CliTest, OneFolderTakesOneDecodeAtATime) {
    WriteNoise(Path("noise.wav"), 7920 * 60);
    fs::create_directories(Path("held"));
    {
        // Another run holds the folder.
#ifdef _WIN32
        const int fd = nimbrel::cli::LockFolder(Path("held"));
        ASSERT_GE(fd, 0);
#else
        const int fd = ::open(Path("held").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
#endif
        const CliRun run =
            Cli("decode --receiver exact " + Path("noise.wav") + " -o " + Path("held"));
        ::close(fd);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("held: another nimbrel-cli is writing frames into this folder"),
                  std::string::npos)
            << run.output;
        EXPECT_TRUE(Frames(Path("held")).empty());
    }
    // Two at once: one writes its frames, the other is refused, whichever comes second.
    CliRun runs[2];
    std::thread other([&] {
        runs[1] = Cli("decode --receiver exact " + Path("noise.wav") + " -o " + Path("both"));
    });
    runs[0] = Cli("decode --receiver exact " + Path("noise.wav") + " -o " + Path("both"));
    other.join();
    EXPECT_EQ((runs[0].status == 0) + (runs[1].status == 0), 1) << runs[0].output << runs[1].output;
    const CliRun& done = runs[0].status == 0 ? runs[0] : runs[1];
    unsigned long frames = 0;
    const auto at = done.output.find(" frames,");
    ASSERT_NE(at, std::string::npos);
    frames = std::stoul(done.output.substr(done.output.rfind(' ', at - 1) + 1));
    EXPECT_EQ(Frames(Path("both")).size(), frames);
}

// --force replaces the frames of another run: none of them is left beside the new ones. Other
// files in the folder stay.
TEST_F(CliTest, ForcedDecodeLeavesNoFrameOfAnotherRun) {
    WriteNoise(Path("noise.wav"), 7920 * 12);
    ASSERT_EQ(Cli("encode --test-picture --frames 4 -o " + Path("ramp.wav")).status, 0);
    ASSERT_EQ(Cli("decode --receiver exact " + Path("noise.wav") + " -o " + Path("out")).status, 0);
    ASSERT_GT(Frames(Path("out")).size(), 6u);
    std::ofstream(Path("out/notes.txt")) << "kept";
    const CliRun refused = Cli("decode " + Path("ramp.wav") + " -o " + Path("out"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("holds frame files already"), std::string::npos);
    const CliRun forced = Cli("decode " + Path("ramp.wav") + " -o " + Path("out") + " --force");
    ASSERT_EQ(forced.status, 0) << forced.output;
    std::vector<std::string> frames = Frames(Path("out"));
    std::erase(frames, "notes.txt");
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(forced.output.find(", " + std::to_string(frames.size()) + " frames,"),
              std::string::npos)
        << forced.output;
    for (const std::string& name : frames)
        ExpectRamp(Path("out/" + name));
    EXPECT_TRUE(fs::exists(Path("out/notes.txt")));
}

// A station receives day after day into one folder: a writer that continues numbers its frames
// on from the highest there (names of earlier versions' four digits included).
TEST_F(CliTest, FrameWriterContinuesAfterTheHighestFrame) {
    fs::create_directories(Path("day"));
    for (const char* name : {"frame-000007.png", "frame-0012.png", "frame-x.png"})
        std::ofstream(Path(std::string("day/") + name)) << "earlier";
    std::vector<std::uint8_t> a(nimbrel::RxPictureBytes, 90), b(nimbrel::RxPictureBytes, 160);
    {
        nimbrel::cli::FrameWriter writer;
        std::string problem;
        ASSERT_TRUE(writer.Open(Path("day"), nimbrel::cli::ExistingFrames::Continue, problem))
            << problem;
        EXPECT_EQ(writer.firstFrame(), 13u);
        ASSERT_TRUE(writer.Submit(a.data()));
        ASSERT_TRUE(writer.Submit(b.data()));
        ASSERT_TRUE(writer.Finish());
        EXPECT_EQ(writer.frames(), 2u) << "this run's frames";
    }
    const std::vector<std::string> expected = {"frame-000007.png", "frame-000013.png",
                                               "frame-000014.png", "frame-0012.png", "frame-x.png"};
    EXPECT_EQ(Frames(Path("day")), expected);
    EXPECT_EQ(ReadBytes(Path("day/frame-000007.png")).size(), 7u) << "earlier frames stay";
}

#ifndef _WIN32
// Ctrl-C during a decode keeps the pictures so far and says it was interrupted (exit 130).
TEST_F(CliTest, CtrlCStopsADecodeCleanly) {
    ASSERT_EQ(Cli("encode --test-picture --frames 40 -o " + Path("long.wav")).status, 0);
    const std::vector<std::uint8_t> wav = ReadBytes(Path("long.wav"));
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    // The decode may stop reading before all is sent: a write then fails rather than ending the
    // test by SIGPIPE.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const std::string log = Path("stderr.txt"), out = Path("out");
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        ::dup2(input[0], STDIN_FILENO);
        ::close(input[0]);
        ::close(input[1]);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, STDERR_FILENO);
        ::execl(Tool.c_str(), Tool.c_str(), "decode", "-", "-o", out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    const auto send = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to;) {
            const ssize_t n = ::write(input[1], wav.data() + at, to - at);
            if (n <= 0)
                return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    };
    // Eight frames, then the first pictures are waited for (generously, for the sanitizers).
    ASSERT_TRUE(send(0, 44 + 8 * 7920));
    for (int i = 0; i < 600 && Frames(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(Frames(out).empty());
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    // More sound follows, as a recorder's would; the decode stops after the block it is reading.
    send(44 + 8 * 7920, 44 + 20 * 7920);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(input[1]);
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    std::ifstream in(log);
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(said.find("-: "), std::string::npos) << said;
    EXPECT_NE(said.find(" frames, robust receiver"), std::string::npos) << said;
    EXPECT_NE(said.find("nimbrel-cli: decode: interrupted\n"), std::string::npos) << said;
    const std::vector<std::string> frames = Frames(out);
    ASSERT_FALSE(frames.empty());
    EXPECT_LT(frames.size(), 20u) << "stopped before the end of the sound";
    for (const std::string& name : frames)
        EXPECT_EQ(QImage(QString::fromStdString(out + "/" + name)).size(), QSize(160, 120)) << name;
    ExpectNoLeftovers(dir_);
}
#endif

// The writer skips a picture equal to the last one written, and the black picture the receiver
// starts with; its names sort in order.
TEST_F(CliTest, FrameWriterWritesEachNewPictureOnce) {
    using nimbrel::RxPictureBytes;
    std::vector<std::uint8_t> black(RxPictureBytes, 0), a(RxPictureBytes, 0), b(RxPictureBytes, 0);
    std::fill(a.begin() + 480 * 10, a.begin() + 480 * 20, 200);
    std::fill(b.begin() + 480 * 50, b.begin() + 480 * 60, 100);
    {
        nimbrel::cli::FrameWriter writer;
        std::string problem;
        ASSERT_TRUE(writer.Open(Path("out"), nimbrel::cli::ExistingFrames::Refuse, problem))
            << problem;
        for (const auto* picture : {&black, &black, &a, &a, &b, &a, &a, &black})
            ASSERT_TRUE(writer.Submit(picture->data()));
        ASSERT_TRUE(writer.Finish());
        EXPECT_EQ(writer.frames(), 4u);
    }
    const std::vector<std::string> expected = {"frame-000001.png", "frame-000002.png",
                                               "frame-000003.png", "frame-000004.png"};
    ASSERT_EQ(Frames(Path("out")), expected);
    const auto grey = [&](const std::string& name, int row) {
        return qGray(QImage(QString::fromStdString(Path("out/" + name))).pixel(80, row));
    };
    EXPECT_EQ(grey("frame-000001.png", 15), 200);
    EXPECT_EQ(grey("frame-000002.png", 55), 100);
    EXPECT_EQ(grey("frame-000003.png", 15), 200);
    EXPECT_EQ(grey("frame-000004.png", 15), 0);

    // A folder made for frames that gets none is removed again.
    {
        nimbrel::cli::FrameWriter writer;
        std::string problem;
        ASSERT_TRUE(
            writer.Open(Path("made/for/nothing"), nimbrel::cli::ExistingFrames::Refuse, problem))
            << problem;
        writer.Submit(black.data());
    }
    EXPECT_FALSE(fs::exists(Path("made")));
}

TEST_F(CliTest, EachReceivedFrameIsWrittenOnce) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(image.save(QString::fromStdString(Path("grey.png"))));
    ASSERT_EQ(Cli("encode --test-picture --frames 10 -o " + Path("ramp.wav")).status, 0);
    ASSERT_EQ(Cli("encode " + Path("grey.png") + " --frames 10 -o " + Path("grey.wav")).status, 0);
    // Ten frames of the ramp, then ten of grey: the last ramp and the first grey picture change,
    // the pictures in between repeat.
    auto ramp = ReadBytes(Path("ramp.wav"));
    const auto grey = ReadBytes(Path("grey.wav"));
    ramp.insert(ramp.end(), grey.begin() + 44, grey.end());
    const std::uint32_t data = static_cast<std::uint32_t>(ramp.size() - 44);
    for (int i = 0; i < 4; ++i) {
        ramp[4 + i] = static_cast<std::uint8_t>((data + 36) >> (8 * i));
        ramp[40 + i] = static_cast<std::uint8_t>(data >> (8 * i));
    }
    WriteBytes(Path("both.wav"), ramp);
    const CliRun run = Cli("decode --receiver exact " + Path("both.wav") + " -o " + Path("out"));
    ASSERT_EQ(run.status, 0) << run.output;
    const auto frames = Frames(Path("out"));
    ASSERT_GE(frames.size(), 2u);
    EXPECT_LT(frames.size(), 12u) << "20 frames sent; repeats are not written";
    QImage previous;
    for (const std::string& name : frames) {
        QImage picture(QString::fromStdString(Path("out/" + name)));
        EXPECT_NE(picture, previous) << name << " repeats the frame before it";
        EXPECT_GT(RowMean(picture, 60, 15, 145), 10) << name << " is black";
        previous = picture;
    }
}

// The default receiver gives one picture per sent frame, the picture as it was sent: transmitted
// column c in columns 2c and 2c + 1, grey v as v.
TEST_F(CliTest, RobustReceiverGivesThePictureAsSent) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(qRgb(40, 40, 40));
    for (int y = 0; y < 120; ++y)
        for (int x = 80; x < 160; ++x)
            image.setPixel(x, y, qRgb(220, 220, 220));
    ASSERT_TRUE(image.save(QString::fromStdString(Path("half.png"))));
    ASSERT_EQ(Cli("encode " + Path("half.png") + " --frames 4 -o " + Path("half.wav")).status, 0);

    for (const std::string average : {"", " --average 8"}) {
        const std::string out = Path("out" + std::to_string(average.size()));
        const CliRun run = Cli("decode " + Path("half.wav") + " -o " + out + average);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(", 4 frames, robust receiver, 4 frames locked, clock "),
                  std::string::npos)
            << run.output;
        // Four frames are too few to measure the sender's clock: the summary says so.
        EXPECT_NE(run.output.find(" clock measuring, tuning "), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(out + "/frame-000005.png"));
        for (const char* frame : {"/frame-000002.png", "/frame-000004.png"}) {
            QImage rx(QString::fromStdString(out + frame));
            ASSERT_FALSE(rx.isNull()) << out << frame;
            EXPECT_NEAR(RowMean(rx, 60, 20, 70), 40, 4) << out << frame;
            EXPECT_NEAR(RowMean(rx, 60, 90, 150), 220, 4) << out << frame;
            EXPECT_EQ(qGray(rx.pixel(2, 60)), 0) << "the line sync columns are black";
            EXPECT_EQ(qGray(rx.pixel(100, 119)), 0) << "row 59 is never sent";
        }
    }
}

TEST_F(CliTest, HelpForTheToolAndEachCommand) {
    for (std::string args : {"--help", "encode --help", "decode --help"}) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 0) << args;
        EXPECT_NE(run.output.find("usage: nimbrel-cli"), std::string::npos) << args;
    }
    EXPECT_NE(Cli("encode --help").output.find("default 4"), std::string::npos);
}

}  // namespace
