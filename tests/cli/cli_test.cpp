// nimbrel-cli as users run it: encode and decode end to end, other sample rates and channel
// counts, and the one-line errors of bad input.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rx/receiver.h"

namespace fs = std::filesystem;

namespace {

struct CliRun {
    int status;
    std::string output;  // stdout and stderr together
};

CliRun Cli(const std::string& args) {
    const std::string command = std::string(NIMBREL_CLI_PATH) + " " + args + " 2>&1";
    CliRun run{-1, {}};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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

TEST_F(CliTest, TestPictureRoundTrip) {
    ASSERT_EQ(Cli("encode --test-picture --frames 3 -o " + Path("ramp.wav")).status, 0);
    const auto wav = ReadBytes(Path("ramp.wav"));
    ASSERT_EQ(wav.size(), 44u + 3 * 7920);
    EXPECT_EQ(wav[44], 191);
    EXPECT_EQ(wav[44 + 7920], 191) << "every frame restarts at phase 0";

    const CliRun run =
        Cli("decode " + Path("ramp.wav") + " -o " + Path("out") + " --values " + Path("v.f32"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("23760 samples"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("3 vertical syncs"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("input level 99"), std::string::npos) << run.output;
    ExpectRamp(Path("out/frame-0004.png"));

    // The values file holds exactly what the receive chain hands to sync detection.
    nimbrel::Receiver rx;
    std::vector<float> expected(3 * 7920);
    ProcessBytes(rx, wav.data() + 44, expected.size(), expected.data());
    const auto values = ReadBytes(Path("v.f32"));
    ASSERT_EQ(values.size(), expected.size() * 4);
    EXPECT_EQ(std::memcmp(values.data(), expected.data(), values.size()), 0);
}

TEST_F(CliTest, ImageRoundTrip) {
    // Left half black, right half white, 640 x 360 (16:9, so it is centre-cropped to 4:3).
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 0; y < 360; ++y)
        for (int x = 320; x < 640; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    ASSERT_TRUE(image.save(QString::fromStdString(Path("half.png"))));
    const CliRun encode = Cli("encode " + Path("half.png") + " --frames 2 -o " + Path("half.wav"));
    ASSERT_EQ(encode.status, 0) << encode.output;
    const CliRun decode = Cli("decode " + Path("half.wav") + " -o " + Path("out"));
    ASSERT_EQ(decode.status, 0) << decode.output;
    // Boundaries: start, then per frame its vertical sync and its 60th line.
    QImage rx(QString::fromStdString(Path("out/frame-0004.png")));
    ASSERT_FALSE(rx.isNull());
    // Black shows about 31 and white about 186 with the default settings.
    EXPECT_NEAR(RowMean(rx, 60, 45, 70), 31, 8);
    EXPECT_NEAR(RowMean(rx, 60, 110, 140), 186, 8);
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
    for (int rate : {44100, 48000, 8000}) {
        const std::string file = Path("ramp-" + std::to_string(rate) + ".wav");
        Resample(wav, rate, file);
        const std::string out = Path("out-" + std::to_string(rate));
        const CliRun run = Cli("decode " + file + " -o " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("3 vertical syncs"), std::string::npos)
            << rate << ": " << run.output;
        ExpectRamp(out + "/frame-0004.png");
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
    EXPECT_EQ(ReadBytes(Path("keep.wav")).size(), 44u + 7920);

    ASSERT_EQ(Cli("decode " + Path("a.wav") + " -o " + Path("out")).status, 0);
    EXPECT_NE(Cli("decode " + Path("a.wav") + " -o " + Path("out")).status, 0);
    EXPECT_EQ(Cli("decode " + Path("a.wav") + " -o " + Path("out") + " --force").status, 0);
}

TEST_F(CliTest, BadInputGetsOneLineNamingTheProblem) {
    ASSERT_EQ(Cli("encode --test-picture --frames 2 -o " + Path("good.wav")).status, 0);
    const auto good = ReadBytes(Path("good.wav"));
    std::ofstream(Path("text.wav")) << "this is not a sound file\n";
    std::ofstream(Path("text.png")) << "this is not a picture\n";
    std::ofstream(Path("cut.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), 3000);
    {
        SF_INFO info{};
        info.samplerate = 11025;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
        sf_close(sf_open(Path("empty.wav").c_str(), SFM_WRITE, &info));
    }

    struct Case {
        std::string args, expected;
    } cases[] = {
        {"decode " + Path("missing.wav"), "missing.wav: no such file"},
        {"decode " + Path("text.wav"), "text.wav: not a readable sound file"},
        {"decode " + Path("cut.wav"), "cut.wav: is truncated"},
        {"decode " + Path("empty.wav"), "empty.wav: holds no samples"},
        {"decode " + Path("good.wav") + " --contrast 5000000000", "--contrast"},
        {"decode " + Path("good.wav") + " --brightness x", "--brightness"},
        {"decode " + Path("good.wav") + " --sync-level nan", "--sync-level"},
        {"decode " + Path("good.wav") + " --bogus", "unknown option --bogus"},
        {"encode " + Path("missing.png") + " -o " + Path("o.wav"), "missing.png: no such file"},
        {"encode " + Path("text.png") + " -o " + Path("o.wav"), "text.png: not a readable image"},
        {"encode --test-picture --frames 0 -o " + Path("o.wav"), "--frames"},
        {"encode --test-picture --frames 100001 -o " + Path("o.wav"), "--frames"},
        {"encode --test-picture", "-o OUT.wav"},
        {"transmogrify", "unknown command"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
#ifdef NIMBREL_CLI_LIVE
    // Refused before any sound device or PTT port is opened.
    all.push_back({"transmit --test-picture --seconds -1", "--seconds: '-1' is not a number"});
    all.push_back(
        {"receive -o " + Path("rx") + " --seconds 1x", "--seconds: '1x' is not a number"});
    all.push_back({"transmit --test-picture --ptt-lines rts+dtr", "--ptt-lines: 'rts+dtr'"});
    all.push_back({"devices extra", "devices: takes no arguments"});
#endif
    for (const auto& c : all) {
        const CliRun run = Cli(c.args);
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.output.find(c.expected), std::string::npos)
            << c.args << " said: " << run.output;
        if (c.args.rfind("transmogrify", 0) != 0) {
            EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        }
    }
    EXPECT_FALSE(fs::exists(Path("o.wav")));
    EXPECT_FALSE(fs::exists(Path("frame-0001.png")));
    EXPECT_FALSE(fs::exists(Path("rx")));
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
            << "no leftovers";
}

TEST_F(CliTest, HelpForTheToolAndEachCommand) {
    for (std::string args : {"--help", "encode --help", "decode --help"}) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 0) << args;
        EXPECT_NE(run.output.find("usage: nimbrel-cli"), std::string::npos) << args;
    }
}

}  // namespace
