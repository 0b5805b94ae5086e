// SPDX-License-Identifier: GPL-3.0-or-later
// The station on faulty devices, as a user's station meets them: the sound server killed while
// transmitting or receiving, rigctld killed or frozen while keyed, a daemon that never answers, a
// serial port that hangs up while keyed or that another program holds. Each case checks what
// became of PTT, what was said and how the command ended.
//
// Every test that kills a sound server starts its own (scripts/private-pulse.sh in a folder of
// its own), so the shared server of the other sound tests is never touched.
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "platform/ptt.h"
#include "tests/platform/cli_process.h"
#include "tests/platform/modem_lines_standin.h"
#include "tests/platform/own_sound_server.h"
#include "tests/platform/pty_fixture.h"
#include "tests/platform/rigctld_process.h"

namespace nimbrel {
namespace {

using testing::Cli;
using testing::OwnSoundServer;
using testing::RigctldProcess;
using testing::WaitUntil;

// A local TCP port that accepts connections (the kernel completes them) and never answers.
class SilentListener {
  public:
    SilentListener() {
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            listen(socket_, 8) == 0 &&
            getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { close(socket_); }
    int port() const { return port_; }

  private:
    int socket_ = -1;
    int port_ = 0;
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A fault done to a running nimbrel-cli transmit or receive, keyed through rigctld's dummy radio.
struct CliFault {
    const char* name;
    bool transmit;
    std::function<void(OwnSoundServer&, RigctldProcess&, Cli&)> fault;
    // Texts the stderr must hold, the exit code, and the dummy radio's PTT afterwards ("?": the
    // daemon is gone; "" not asked).
    std::vector<std::string> said;
    int exit;
    std::string pttAfter;
    // How long the command may take to end after the fault.
    double endsWithin = 6;
};

void PrintTo(const CliFault& c, std::ostream* os) {
    *os << c.name;
}

class CliFaults : public ::testing::TestWithParam<CliFault> {};

TEST_P(CliFaults, StopPttFirstAndSayWhy) {
    const CliFault& c = GetParam();
    OwnSoundServer sound;
    ASSERT_TRUE(sound.Start());
    RigctldProcess rig;
    ASSERT_TRUE(rig.Start());
    const std::string ptt = "rigctld:127.0.0.1:" + std::to_string(rig.port());
    const std::string frames = "/tmp/nimbrel-fault-frames-" + std::to_string(getpid());
    std::filesystem::remove_all(frames);
    Cli cli(c.transmit ? std::vector<std::string>{"transmit", "--test-picture", "--ptt", ptt}
                       : std::vector<std::string>{"receive", "-o", frames, "--seconds", "60"},
            sound.Environment());
    ASSERT_TRUE(cli.running());
    if (c.transmit)
        ASSERT_TRUE(WaitUntil([&] { return rig.PttState() == "1"; }, 10)) << cli.Stderr();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    const auto faulted = std::chrono::steady_clock::now();
    c.fault(sound, rig, cli);
    // Every fault is acted on within a few seconds, not at the end of the run.
    ASSERT_TRUE(WaitUntil([&] { return cli.Ended(); }, static_cast<int>(c.endsWithin) + 5))
        << cli.Stderr();
    EXPECT_LT(SecondsSince(faulted), c.endsWithin) << cli.Stderr();
    EXPECT_EQ(cli.Wait(), c.exit) << cli.Stderr();
    for (const std::string& text : c.said)
        EXPECT_TRUE(Has(cli.Stderr(), text)) << "no \"" << text << "\" in\n" << cli.Stderr();
    if (!c.pttAfter.empty()) {
        rig.Signal(SIGCONT);
        EXPECT_EQ(rig.PttState(), c.pttAfter);
    }
    std::filesystem::remove_all(frames);
}

const CliFault cliFaults[] = {
    {"SoundServerKilledWhileTransmitting",
     true,
     [](OwnSoundServer& s, RigctldProcess&, Cli&) { s.Kill(); },
     {"nimbrel-cli: transmission stopped: the sound output stopped", "; PTT released"},
     1,
     "0"},
    {"SoundServerKilledWhileReceiving",
     false,
     [](OwnSoundServer& s, RigctldProcess&, Cli&) { s.Kill(); },
     {"nimbrel-cli: receiving stopped: the sound input stopped"},
     1,
     ""},
    {"RigctldKilledWhileKeyed",
     true,
     [](OwnSoundServer&, RigctldProcess& r, Cli&) { r.Signal(SIGKILL); },
     {"nimbrel-cli: transmission stopped: PTT: rigctld at 127.0.0.1:",
      "; PTT could not be released (rigctld did not confirm PTT off in"},
     1,
     "?",
     15},
    // A daemon that stalls and runs on: the release it missed is tried again, reconnecting, until
    // it confirms PTT off.
    {"RigctldStallsThenRunsOn",
     true,
     [](OwnSoundServer&, RigctldProcess& r, Cli&) {
         r.Signal(SIGSTOP);
         std::this_thread::sleep_for(std::chrono::seconds(2));
         r.Signal(SIGCONT);
     },
     {"PTT: rigctld at 127.0.0.1:", "; PTT released (rigctld confirmed it after"},
     1,
     "0",
     15},
    // The frozen daemon never hears the release, however often it is tried (for 10 s); once
    // thawed it keeps the radio keyed, which the message says (the radio's own time-out timer is
    // the last guard).
    {"RigctldFrozenWhileKeyed",
     true,
     [](OwnSoundServer&, RigctldProcess& r, Cli&) { r.Signal(SIGSTOP); },
     {"PTT: rigctld at 127.0.0.1:", "Communication timed out",
      "; PTT could not be released (rigctld did not confirm PTT off in"},
     1,
     "1",
     25},
    // Ctrl-C with a frozen daemon: the release is tried again until a second Ctrl-C gives up on
    // it. Whether the release, queued in the frozen daemon's socket, takes effect once it thaws
    // depends on which command was waiting, so the radio's PTT is not asked.
    {"RigctldFrozenThenCtrlC",
     true,
     [](OwnSoundServer&, RigctldProcess& r, Cli& cli) {
         r.Signal(SIGSTOP);
         cli.Signal(SIGINT);
         std::this_thread::sleep_for(std::chrono::seconds(1));
         cli.Signal(SIGINT);
     },
     {"(stopped by signal)", "; PTT could not be released"},
     1,
     "",
     6},
    // A frozen sound server: the stall is found after 3 s of no sound, PTT drops and the command
    // ends without waiting on the server (whose stop would hang).
    {"SoundServerFrozenWhileTransmitting",
     true,
     [](OwnSoundServer& s, RigctldProcess&, Cli&) { s.Freeze(); },
     {"nimbrel-cli: transmission stopped: the sound output stalled", "; PTT released"},
     1,
     "0",
     9},
    {"SoundServerFrozenThenCtrlC",
     true,
     [](OwnSoundServer& s, RigctldProcess&, Cli& cli) {
         s.Freeze();
         cli.Signal(SIGINT);
     },
     {"(stopped by signal)"},
     0,
     "0",
     5},
};

INSTANTIATE_TEST_SUITE_P(, CliFaults, ::testing::ValuesIn(cliFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RigctldFaults, ADaemonThatNeverAnswersIsReportedBeforeTheFirstFrame) {
    OwnSoundServer sound;
    ASSERT_TRUE(sound.Start());
    SilentListener silent;
    ASSERT_GT(silent.port(), 0);
    const auto start = std::chrono::steady_clock::now();
    Cli cli({"transmit", "--test-picture", "--seconds", "3", "--ptt",
             "rigctld:127.0.0.1:" + std::to_string(silent.port())},
            sound.Environment());
    const std::string said = "Communication timed out; sending without keying the radio";
    ASSERT_TRUE(WaitUntil([&] { return Has(cli.Stderr(), said); }, 15)) << cli.Stderr();
    // Two command time-outs of the opening handshake: 1.5 s after the start in the optimised
    // build, before the first frame sounds (2 s after the sound starts). The bound leaves room
    // for the tool's slower start under the sanitizers on a loaded machine (3.2 s was seen
    // under ThreadSanitizer beside other builds); waiting as long as Hamlib would by itself
    // (20 s) still fails it.
    EXPECT_LT(SecondsSince(start), 10.0) << cli.Stderr();
    EXPECT_EQ(cli.Wait(), 0) << cli.Stderr();
}

// A pseudo-terminal as the PTT port, its modem lines stood in for in this process.
using PtyFaults = testing::PtyFixture;

// nimbrel-cli transmit in this process (so that the stand-in sees its port), with its stderr
// kept: the port hangs up once the radio is keyed.
TEST_F(PtyFaults, APortThatHangsUpWhileKeyedStopsTheTransmission) {
    OwnSoundServer sound;
    ASSERT_TRUE(sound.Start());
    sound.UseInProcess();
    std::atomic<bool> hungUp{false};
    std::thread fault([&] {
        if (WaitUntil([] { return testing::ModemLines() == (TIOCM_RTS | TIOCM_DTR); }, 10)) {
            HangUp();
            hungUp = true;
        }
    });
    const std::string log = "/tmp/nimbrel-fault-stderr-" + std::to_string(getpid());
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* file = std::fopen(log.c_str(), "w");
    dup2(fileno(file), 2);
    const int exit = cli::RunTransmit({"--test-picture", "--seconds", "20", "--ptt", device_});
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(file);
    fault.join();
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(log.c_str());

    ASSERT_TRUE(hungUp);
    EXPECT_EQ(exit, 1) << said;
    EXPECT_TRUE(Has(said, "nimbrel-cli: transmission stopped: PTT: " + device_ +
                              ": the port hung up (the device went away); PTT could not be "
                              "released"))
        << said;
    // The lines were never switched again: with the device gone there is nothing to switch.
    EXPECT_EQ(testing::ModemLines(), TIOCM_RTS | TIOCM_DTR);
}

TEST_F(PtyFaults, APortHeldByAnotherProgramIsReportedAsInUse) {
    OwnSoundServer sound;
    ASSERT_TRUE(sound.Start());
    PttPort holder;
    ASSERT_EQ(OpenPttPort(holder, device_), 1) << holder.error;
    Cli cli({"transmit", "--test-picture", "--seconds", "0.5", "--ptt", device_},
            sound.Environment());
    EXPECT_EQ(cli.Wait(), 0) << cli.Stderr();
    EXPECT_TRUE(Has(cli.Stderr(), "nimbrel-cli: PTT: " + device_ +
                                      ": in use by another program; sending without keying"))
        << cli.Stderr();
    EXPECT_EQ(testing::ModemLines(), 0);  // the holder's lines, dropped at its open
}

}  // namespace
}  // namespace nimbrel
