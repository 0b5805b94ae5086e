// SPDX-License-Identifier: GPL-3.0-or-later
// PTT on the real platform code: QSerialPort on a pseudo-terminal (its modem lines stood in for,
// see modem_lines_standin.h) and the Hamlib client against rigctld's dummy radio on a free port.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ptt.h"
#include "tests/platform/modem_lines_standin.h"
#include "tests/platform/pty_fixture.h"
#include "tests/platform/rigctld_process.h"

namespace nimbrel {
namespace {

using Switches = std::vector<std::string>;
constexpr int Both = TIOCM_RTS | TIOCM_DTR;

// A pseudo-terminal whose lines stand, as a real port has them once opened by the kernel, up.
class Pty : public testing::PtyFixture {
  protected:
    void SetUp() override {
        PtyFixture::SetUp();
        testing::SetModemLines(Both);
    }
};

TEST_F(Pty, OpensWithTheLinesDroppedAndKeysRtsBeforeDtr) {
    PttPort ptt;
    ASSERT_EQ(OpenPttPort(ptt, device_), 1) << ptt.error;
    EXPECT_EQ(testing::LineSwitches(), (Switches{"RTS 0", "DTR 0"}));
    EXPECT_EQ(testing::ModemLines(), 0);

    testing::ClearLineSwitches();
    SetPtt(ptt, 1);
    EXPECT_EQ(testing::LineSwitches(), (Switches{"RTS 1", "DTR 1"}));
    EXPECT_EQ(testing::ModemLines(), Both);

    testing::ClearLineSwitches();
    EXPECT_EQ(OpenPttPort(ptt, "close"), 1);
    EXPECT_EQ(testing::LineSwitches(), (Switches{"RTS 0", "DTR 0"}));
    EXPECT_EQ(testing::ModemLines(), 0);
    EXPECT_FALSE(PttOpen(ptt));
}

TEST_F(Pty, OutputFlowControlIsSwitchedOffAndHangUpOnCloseOn) {
    termios t{};
    ASSERT_EQ(tcgetattr(master_, &t), 0);
    t.c_cflag |= CRTSCTS;
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    ASSERT_EQ(tcsetattr(master_, TCSANOW, &t), 0);
    PttPort ptt;
    ASSERT_EQ(OpenPttPort(ptt, device_), 1) << ptt.error;
    ASSERT_EQ(tcgetattr(master_, &t), 0);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    // The kernel drops RTS and DTR on the last close, however the process ends.
    EXPECT_NE(t.c_cflag & HUPCL, 0u);
    // With hardware flow control on, QSerialPort would refuse to switch RTS by hand.
    SetPtt(ptt, 1);
    EXPECT_EQ(testing::ModemLines(), Both);
}

TEST_F(Pty, AKeyedPortGoingAwayLetsGo) {
    {
        PttPort ptt;
        ASSERT_EQ(OpenPttPort(ptt, device_), 1) << ptt.error;
        SetPtt(ptt, 1);
        testing::ClearLineSwitches();
    }
    EXPECT_EQ(testing::LineSwitches(), (Switches{"RTS 0", "DTR 0"}));
    EXPECT_EQ(testing::ModemLines(), 0);
}

TEST_F(Pty, ABusyOrMissingPortIsReported) {
    PttPort first, second;
    ASSERT_EQ(OpenPttPort(first, device_), 1) << first.error;
    EXPECT_EQ(OpenPttPort(second, device_), 0);
    EXPECT_EQ(second.PttHandle, nullptr);
    EXPECT_EQ(second.error, device_ + ": in use by another program");

    EXPECT_EQ(OpenPttPort(second, "/dev/nimbrel-no-such-port"), 0);
    EXPECT_NE(second.error.find("/dev/nimbrel-no-such-port"), std::string::npos) << second.error;
    EXPECT_FALSE(PttOpen(second));
    SetPtt(second, 1);  // keys nothing
    EXPECT_EQ(testing::ModemLines(), 0);
}

// Each choice of keying lines on the real port: the lines after opening, keyed and released; a
// line that does not key is never switched.
struct LinesCase {
    const char* name;
    int opened, keyed, released;
    Switches keyOn;
};

// The case's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

class PtyLines : public Pty, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(PtyLines, KeyTheRadioTheChosenWay) {
    const LinesCase c = GetParam();
    PttPort ptt;
    ptt.lines = *ParsePttLines(c.name);
    ASSERT_EQ(OpenPttPort(ptt, device_), 1) << ptt.error;
    EXPECT_EQ(testing::ModemLines(), c.opened);
    testing::ClearLineSwitches();
    SetPtt(ptt, 1);
    EXPECT_EQ(testing::ModemLines(), c.keyed);
    EXPECT_EQ(testing::LineSwitches(), c.keyOn);
    SetPtt(ptt, 0);
    EXPECT_EQ(testing::ModemLines(), c.released);
}

constexpr int Rts = TIOCM_RTS, Dtr = TIOCM_DTR;
INSTANTIATE_TEST_SUITE_P(Lines, PtyLines,
                         ::testing::Values(LinesCase{"both", 0, Both, 0, {"RTS 1", "DTR 1"}},
                                           LinesCase{"rts", Dtr, Both, Dtr, {"RTS 1"}},
                                           LinesCase{"dtr", Rts, Both, Rts, {"DTR 1"}},
                                           LinesCase{
                                               "both-inverted", Both, 0, Both, {"RTS 0", "DTR 0"}},
                                           LinesCase{"rts-inverted", Both, Dtr, Both, {"RTS 0"}},
                                           LinesCase{"dtr-inverted", Both, Rts, Both, {"DTR 0"}}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

class Rigctld : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(rigctld_.Start()) << "rigctld did not come up"; }
    std::string RigPttState() { return rigctld_.PttState(); }
    testing::RigctldProcess rigctld_;
};

TEST_F(Rigctld, KeysAndReleasesTheDummyRadio) {
    PttPort ptt;
    const std::string name = "rigctld:127.0.0.1:" + std::to_string(rigctld_.port());
    ASSERT_EQ(OpenPttPort(ptt, name), 1) << ptt.error;
    EXPECT_EQ(RigPttState(), "0");
    SetPtt(ptt, 1);
    EXPECT_EQ(RigPttState(), "1");
    SetPtt(ptt, 0);
    EXPECT_EQ(RigPttState(), "0");
    SetPtt(ptt, 1);
    EXPECT_EQ(OpenPttPort(ptt, "close"), 1);  // closing lets go
    EXPECT_EQ(RigPttState(), "0");
}

TEST_F(Rigctld, ANoDaemonIsReported) {
    const int unused = testing::RigctldProcess::FreePort();
    PttPort ptt;
    EXPECT_EQ(OpenPttPort(ptt, "rigctld:127.0.0.1:" + std::to_string(unused)), 0);
    EXPECT_EQ(ptt.error, "no rigctld answers at 127.0.0.1:" + std::to_string(unused) +
                             " (start it with: rigctld -m MODEL -r PORT)");
    EXPECT_FALSE(PttOpen(ptt));
}

// CAT keying through Hamlib itself, on Hamlib's dummy radio (model 1, which needs no port): keyed,
// read back, checked and released as through rigctld; a model Hamlib lacks and a control port
// that does not exist are named.
TEST(HamlibRig, KeysAndReleasesTheDummyRadio) {
    PttPort ptt;
    ASSERT_EQ(OpenPttPort(ptt, "hamlib:1:/dev/null"), 1) << ptt.error;
    ASSERT_TRUE(ptt.rig);
    bool on = true;
    ASSERT_TRUE(ptt.rig->ReadPtt(on));
    EXPECT_FALSE(on) << "opened released";
    EXPECT_EQ(SetPtt(ptt, 1), 1) << ptt.fault;
    ASSERT_TRUE(ptt.rig->ReadPtt(on));
    EXPECT_TRUE(on);
    EXPECT_EQ(CheckPtt(ptt), 1);
    const PttRelease release = ReleasePtt(ptt, "hamlib:1:/dev/null");
    EXPECT_TRUE(release.released);
    EXPECT_EQ(release.retries, 0);
    ASSERT_TRUE(ptt.rig->ReadPtt(on));
    EXPECT_FALSE(on);
    EXPECT_EQ(OpenPttPort(ptt, "close"), 1);
    EXPECT_FALSE(PttOpen(ptt));

    EXPECT_EQ(OpenPttPort(ptt, "hamlib:99999:/dev/null"), 0);
    EXPECT_EQ(ptt.error, "Hamlib has no rig model 99999 ('rigctl -l' lists them)");
    EXPECT_EQ(OpenPttPort(ptt, "hamlib:3073:/dev/nimbrel-no-such-port:19200"), 0);
    EXPECT_EQ(ptt.error,
              "Icom IC-7300 (Hamlib 3073) on /dev/nimbrel-no-such-port: No such file or directory");
    EXPECT_FALSE(PttOpen(ptt));
}

// Hamlib's own list of models, for the station's settings: makers and models by name.
TEST(HamlibRig, ListsItsModels) {
    const std::vector<RigModel> models = ListRigModels();
    ASSERT_GT(models.size(), 100u);
    const auto has = [&](int number, const std::string& maker, const std::string& model) {
        return std::any_of(models.begin(), models.end(), [&](const RigModel& m) {
            return m.number == number && m.maker == maker && m.model == model;
        });
    };
    EXPECT_TRUE(has(1, "Hamlib", "Dummy"));
    EXPECT_TRUE(has(3073, "Icom", "IC-7300"));
    EXPECT_FALSE(std::any_of(models.begin(), models.end(), [](const RigModel& m) {
        return m.number == 2;
    })) << "rigctld is a choice of its own";
    EXPECT_TRUE(
        std::is_sorted(models.begin(), models.end(), [](const RigModel& a, const RigModel& b) {
            return std::tie(a.maker, a.model) < std::tie(b.maker, b.model);
        }));
}

}  // namespace
}  // namespace nimbrel
