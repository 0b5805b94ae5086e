// SPDX-License-Identifier: GPL-3.0-or-later
// nimbrel-cli transmit and receive as a user runs them: through the private sound server, with
// rigctld's dummy radio as the keyed rig. A transmission ended by a signal must let PTT go, and
// a machine without sound must say in plain words that no sound server runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/cli_process.h"
#include "tests/platform/private_sound.h"
#include "tests/platform/rigctld_process.h"

extern char** environ;

namespace nimbrel {
namespace {

using testing::Cli;
using testing::WaitUntil;

// Every line a shell command prints on stdout.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The vertical syncs in receive's summary.
int VerticalSyncs(const std::string& summary) {
    const auto at = summary.find(" vertical syncs");
    if (at == std::string::npos)
        return -1;
    const auto from = summary.rfind(", ", at);
    return std::atoi(summary.c_str() + from + 2);
}

class CliLive : public testing::PrivateSound {};

TEST_F(CliLive, ASignalEndsTheTransmissionWithPttReleased) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        testing::RigctldProcess rig;
        ASSERT_TRUE(rig.Start());
        Cli tx({"transmit", "--test-picture", "--ptt",
                "rigctld:127.0.0.1:" + std::to_string(rig.port())});
        ASSERT_TRUE(tx.running());
        ASSERT_TRUE(WaitUntil([&] { return rig.PttState() == "1"; }, 10)) << tx.Stderr();
        tx.Signal(signal);
        EXPECT_EQ(tx.Wait(), 0) << tx.Stderr();
        EXPECT_EQ(rig.PttState(), "0");
        EXPECT_NE(tx.Stderr().find("stopped by signal"), std::string::npos) << tx.Stderr();
    }
}

// Receives for 7 s into a fresh folder (named after tag) while the test picture is sent for
// 6.5 s, and counts the pictures written; rx keeps the receiver's output for the caller. The
// first frame reaches the receiver about 2.5 s after the start (2 s of silence, 0.5 s of device
// buffer); the transmission's last 0.5 s stay in the buffer when it stops.
// earlier names frame files of an earlier day in the folder: the new frames go on after them,
// and only the new ones are counted.
int ReceiveTheTestPicture(const std::string& tag, std::vector<std::string> receiverOptions,
                          std::string& rxStderr, const std::vector<std::string>& earlier = {}) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nimbrel-" + tag + "-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const std::string& name : earlier)
        std::ofstream(dir / name) << "an earlier day";
    std::vector<std::string> args{"receive", "-o", dir.string(), "--seconds", "7"};
    args.insert(args.end(), receiverOptions.begin(), receiverOptions.end());
    Cli rx(args);
    Cli tx({"transmit", "--test-picture", "--seconds", "6.5"});
    EXPECT_EQ(tx.Wait(), 0) << tx.Stderr();
    EXPECT_EQ(rx.Wait(), 0) << rx.Stderr();
    rxStderr = rx.Stderr();
    int frames = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".png" ||
            std::find(earlier.begin(), earlier.end(), name) != earlier.end())
            continue;
        ++frames;
        for (const std::string& old : earlier)
            EXPECT_GT(name, old) << "a new frame numbered before an earlier one";
    }
    for (const std::string& name : earlier)
        EXPECT_EQ(std::filesystem::file_size(dir / name), 14u) << name << " was replaced";
    std::filesystem::remove_all(dir);
    return frames;
}

TEST_F(CliLive, ReceiveWritesTheFramesThatTransmitSends) {
    std::string rxStderr;
    const int frames = ReceiveTheTestPicture("receive", {"--receiver", "exact"}, rxStderr);
    // A still test picture received cleanly repeats, and a repeated picture is written once, so
    // the count of pictures depends on how soon the lines settle; the syncs tell the lock.
    EXPECT_GE(frames, 2) << rxStderr;
    // At least the frames of the transmission after its first 2 s of silence were locked.
    EXPECT_GE(VerticalSyncs(rxStderr), 3) << rxStderr;
}

// The robust receiver, the default: one picture per frame it locked to, and its measurements in
// the summary; into a folder of earlier days, after its frames.
TEST_F(CliLive, RobustReceiveWritesOnePicturePerLockedFrame) {
    std::string summary;
    const int frames = ReceiveTheTestPicture("robust-receive", {}, summary,
                                             {"frame-000001.png", "frame-000041.png"});
    EXPECT_GE(frames, 3) << summary;
    const auto at = summary.find(" frames locked, clock ");
    ASSERT_NE(at, std::string::npos) << summary;
    EXPECT_NE(summary.find("robust receiver"), std::string::npos) << summary;
    // A few frames measure the sender's clock only after several: either reading may show.
    EXPECT_TRUE(summary.find(" ppm, tuning ") != std::string::npos ||
                summary.find(" clock measuring, tuning ") != std::string::npos)
        << summary;
    const auto from = summary.rfind(", ", at);
    EXPECT_GE(std::atoi(summary.c_str() + from + 2), 3) << summary;
    EXPECT_EQ(std::atoi(summary.c_str() + from + 2), frames) << summary;
}

// A second null sink beside the private server's "radio": transmit and receive reach it when
// told to, and the default devices stay the server's defaults.
TEST_F(CliLive, ChosenDevicesCarryTheSignalAndTheDefaultStaysTheDefault) {
    const std::string module = Output(
        "pactl load-module module-null-sink sink_name=second format=u8 rate=11025 channels=1");
    ASSERT_FALSE(module.empty());
    const std::string devices = Output(std::string(NIMBREL_CLI_PATH) + " devices");
    EXPECT_NE(devices.find("pulse:radio "), std::string::npos) << devices;
    EXPECT_NE(devices.find("pulse:second "), std::string::npos) << devices;
    EXPECT_NE(devices.find("pulse:second.monitor "), std::string::npos) << devices;
    EXPECT_NE(devices.find("(default)"), std::string::npos) << devices;

    const auto dir = std::filesystem::temp_directory_path() /
                     ("nimbrel-devices-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    Cli onSecond({"receive", "--receiver", "exact", "-o", (dir / "second").string(), "--seconds",
                  "7.5", "--input", "pulse:second.monitor"});
    Cli onDefault(
        {"receive", "--receiver", "exact", "-o", (dir / "default").string(), "--seconds", "7.5"});
    Cli tx({"transmit", "--test-picture", "--seconds", "7", "--output", "pulse:second"});
    EXPECT_EQ(tx.Wait(), 0) << tx.Stderr();
    onSecond.Wait();
    onDefault.Wait();
    EXPECT_GE(VerticalSyncs(onSecond.Stderr()), 3) << onSecond.Stderr();
    EXPECT_EQ(VerticalSyncs(onDefault.Stderr()), 0) << onDefault.Stderr();

    Cli missing({"transmit", "--test-picture", "--seconds", "1", "--output", "pulse:nosuch"});
    EXPECT_EQ(missing.Wait(), 1);
    EXPECT_NE(missing.Stderr().find("the sound server has no sound output \"nosuch\""),
              std::string::npos)
        << missing.Stderr();
    // A server device named without its "pulse:", as one reads it in pactl's list.
    struct Unprefixed {
        std::vector<std::string> args;
        std::string hint;
    } unprefixed[] = {
        {{"receive", "-o", (dir / "hint").string(), "--seconds", "1", "--input", "second.monitor"},
         "; did you mean pulse:second.monitor?"},
        {{"transmit", "--test-picture", "--seconds", "1", "--output", "second"},
         "; did you mean pulse:second?"},
    };
    for (const Unprefixed& u : unprefixed) {
        Cli run(u.args);
        EXPECT_EQ(run.Wait(), 1) << u.hint;
        EXPECT_NE(run.Stderr().find(u.hint), std::string::npos) << run.Stderr();
    }
    Output("pactl unload-module " + module);
    std::filesystem::remove_all(dir);
}

// With no sound server to reach and no sound card (as on this project's test machines) there is
// no sound device. On a machine with a card ALSA would fall back to it, so the test is skipped
// there: nothing may play on real speakers.
bool MachineHasSoundCards() {
    std::error_code ec;
    if (!std::filesystem::exists("/dev/snd", ec))
        return false;
    for (const auto& e : std::filesystem::directory_iterator("/dev/snd", ec))
        if (e.path().filename().string().rfind("pcm", 0) == 0)
            return true;
    return false;
}

TEST(CliWithoutSound, SaysTheSoundServerIsNotRunning) {
    if (MachineHasSoundCards())
        GTEST_SKIP() << "this machine has a sound card";
    const std::vector<std::string> noSound{"PULSE_SERVER=unix:/nonexistent/native",
                                           "XDG_RUNTIME_DIR=/nonexistent", "JACK_NO_START_SERVER=1",
                                           "JACK_DEFAULT_SERVER=nimbrel-test-none"};
    const std::string noServer = "(the sound server, PulseAudio or PipeWire, is not running)";
    Cli tx({"transmit", "--test-picture", "--seconds", "1"}, noSound);
    EXPECT_EQ(tx.Wait(), 1);
    EXPECT_NE(tx.Stderr().find("nimbrel-cli: cannot play on the sound output: "), std::string::npos)
        << tx.Stderr();
    EXPECT_NE(tx.Stderr().find(noServer), std::string::npos) << tx.Stderr();
    Cli rx({"receive", "--seconds", "1"}, noSound);
    EXPECT_EQ(rx.Wait(), 1);
    EXPECT_NE(rx.Stderr().find("nimbrel-cli: cannot record from the sound input: "),
              std::string::npos)
        << rx.Stderr();
    EXPECT_NE(rx.Stderr().find(noServer), std::string::npos) << rx.Stderr();
    // The list offers no default device that would fail, and says why.
    std::string command = "env";
    for (const std::string& e : noSound)
        command += " " + e;
    command += std::string(" ") + NIMBREL_CLI_PATH + " devices 2>&1";
    std::string listed;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            listed.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0);
    }
    EXPECT_EQ(listed.find("(default)"), std::string::npos) << listed;
    EXPECT_NE(listed.find("the sound server (PulseAudio or PipeWire) is not running"),
              std::string::npos)
        << listed;
}

}  // namespace
}  // namespace nimbrel
