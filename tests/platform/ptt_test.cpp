// SPDX-License-Identifier: GPL-3.0-or-later
// PTT keying against fake serial lines and a fake rig: which port a name opens, the order in
// which RTS and DTR switch, and that every way out of a transmission drops the lines first.
#include "platform/ptt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>

#include "tests/platform/doubles.h"

namespace nimbrel {
namespace {

// The device of the n-th serial port, as the PTT names lead to it on this system.
std::string SerialDevice(int n) {
#ifdef _WIN32
    // Here the number is kept as it stands, so port 1 is COM1.
    return "COM" + std::to_string(n);
#else
    // COM ports count from 1 but ttyS devices from 0, so COM1 is /dev/ttyS0 and COM4 is
    // /dev/ttyS3.
    return "/dev/ttyS" + std::to_string(n - 1);
#endif
}

using testing::CallLog;
using testing::FakeRig;
using testing::FakeSerialLines;
using Calls = std::vector<std::string>;

// One name and every field it must parse to. Only the hamlib rows give a model or baud; the others
// rely on the zeros.
struct NameCase {
    const char* name;
    PttTarget::Kind kind;
    // An owning string, unlike name and host, because SerialDevice builds its result at run time
    // and a bare pointer to it would dangle.
    std::string device;
    const char* host;
    int port;
    int model = 0;
    int baud = 0;
};

// The port name, quoted (it may be empty), where GoogleTest prints GetParam().
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class PttName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PttName, LeadsToItsPort) {
    const NameCase c = GetParam();
    const PttTarget t = ParsePttName(c.name);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.device, c.device);
    EXPECT_EQ(t.host, c.host);
    EXPECT_EQ(t.port, c.port);
    EXPECT_EQ(t.model, c.model);
    EXPECT_EQ(t.baud, c.baud);
}

using K = PttTarget::Kind;
// COM names match in either case, with or without the closing colon; COM0 has no ttyS counterpart
// and passes through unchanged. After hamlib:MODEL: the device is not translated, and a last part
// counts as the baud only when something follows the colon: "COM3:9600" splits into COM3 and 9600,
// while "COM3:" stays whole with baud 0.
INSTANTIATE_TEST_SUITE_P(
    Names, PttName,
    ::testing::Values(NameCase{"close", K::Close, "", "", 0},
                      NameCase{"COM1:", K::Serial, SerialDevice(1), "", 0},
                      NameCase{"COM2:", K::Serial, SerialDevice(2), "", 0},
                      NameCase{"COM1", K::Serial, SerialDevice(1), "", 0},
                      NameCase{"com2", K::Serial, SerialDevice(2), "", 0},
                      NameCase{"COM4:", K::Serial, SerialDevice(4), "", 0},
                      NameCase{"COM0", K::Serial, "COM0", "", 0},
                      NameCase{"/dev/ttyUSB0", K::Serial, "/dev/ttyUSB0", "", 0},
                      NameCase{"rigctld", K::Rigctld, "", "127.0.0.1", 4532},
                      NameCase{"rigctld:radio.local:4600", K::Rigctld, "", "radio.local", 4600},
                      NameCase{"rigctld:[::1]:4532", K::Rigctld, "", "::1", 4532},
                      NameCase{"rigctld:host", K::Invalid, "", "127.0.0.1", 4532},
                      NameCase{"rigctld:host:0", K::Invalid, "", "127.0.0.1", 4532},
                      NameCase{"rigctld:host:45x", K::Invalid, "", "127.0.0.1", 4532},
                      NameCase{"hamlib:1:/dev/null", K::Hamlib, "/dev/null", "", 0, 1, 0},
                      NameCase{"hamlib:3073:/dev/ttyUSB0:19200", K::Hamlib, "/dev/ttyUSB0", "", 0,
                               3073, 19200},
                      NameCase{"hamlib:3073:COM3:", K::Hamlib, "COM3:", "", 0, 3073, 0},
                      NameCase{"hamlib:3073:COM3:9600", K::Hamlib, "COM3", "", 0, 3073, 9600},
                      NameCase{"hamlib:3073", K::Invalid, "", "", 0},
                      NameCase{"hamlib:x:/dev/ttyUSB0", K::Invalid, "", "", 0},
                      NameCase{"hamlib:0:/dev/ttyUSB0", K::Invalid, "", "", 0},
                      NameCase{"hamlib:3073::19200", K::Invalid, "", "", 0},
                      NameCase{"hamlib:3073:/dev/ttyUSB0:0", K::Invalid, "", "", 0},
                      NameCase{"", K::Invalid, "", "", 0}),
    [](const auto& info) {
        // GoogleTest wants unique names of letters, digits and underscores. The index keeps them
        // unique after the replacement and gives the empty name something to show: "COM1:" becomes
        // 1_COM1_, the empty one 23_.
        std::string n;
        for (char ch : std::string(info.param.name))
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return std::to_string(info.index) + "_" + n;
    });

// The names of the keying lines: each reads back as itself; anything else is refused.
TEST(PttLinesName, ReadsBackAndRefusesOthers) {
    for (const char* name :
         {"both", "rts", "dtr", "both-inverted", "rts-inverted", "dtr-inverted"}) {
        const std::optional<PttLines> lines = ParsePttLines(name);
        // Stops the test here, since the next line dereferences the optional.
        ASSERT_TRUE(lines.has_value()) << name;
        EXPECT_EQ(PttLinesName(*lines), name);
    }
    EXPECT_EQ(ParsePttLines("both"), PttLines{});  // the default keys both lines, raised
    // RTS not keyed, DTR keyed, levels inverted.
    EXPECT_EQ(ParsePttLines("dtr-inverted"), (PttLines{false, true, true}));
    // Case counts, lists are not understood, and the suffix needs exactly one line name before it.
    for (const char* bad :
         {"", "RTS", "rts,dtr", "inverted", "-inverted", "both-inverted-inverted"})
        EXPECT_FALSE(ParsePttLines(bad).has_value()) << bad;
}

// A PttPort on fake lines; devices listed in busy cannot be opened.
struct Station {
    // Must stay declared before ptt: members are destroyed in reverse order, and a port still open
    // at that point logs its release and close here.
    CallLog log;
    // Holds device names, not PTT names, and is looked up at each open, so a test may fill it
    // after construction.
    std::vector<std::string> busy;
    PttPort ptt;
    Station() {
        // Both openers capture this, so a Station has to stay where it was constructed.
        ptt.openSerial = [this](const std::string& device,
                                std::string& error) -> std::unique_ptr<SerialLines> {
            if (std::find(busy.begin(), busy.end(), device) != busy.end()) {
                error = "Permission denied";
                return nullptr;
            }
            return std::make_unique<FakeSerialLines>(log, device);
        };
        ptt.openRig = [this](const std::string& host, int port,
                             std::string& error) -> std::unique_ptr<RigPtt> {
            // Port 1 plays the daemon that refuses, which lets a test choose the failure through
            // the name alone.
            if (port == 1) {
                error = "Connection refused";
                return nullptr;
            }
            return std::make_unique<FakeRig>(log, host, port);
        };
    }
    // Hands over the calls since the last Take and empties the log, so each expectation covers one
    // step only.
    Calls Take() {
        Calls c = log.Calls();
        log.Clear();
        return c;
    }
};

// Keying, releasing and closing are all allowed without a port, and the name "close" counts as a
// success.
TEST(Ptt, NothingIsSwitchedWithNoPortOpen) {
    Station s;
    SetPtt(s.ptt, 1);
    SetPtt(s.ptt, 0);
    EXPECT_EQ(OpenPttPort(s.ptt, "close"), 1);
    ClosePttPort(s.ptt);
    EXPECT_EQ(s.Take(), Calls{});
}

// Opening itself drops both lines before anything is keyed. Release goes in the same order as
// keying, RTS first, not mirrored.
TEST(Ptt, OpensReleasedAndKeysRtsBeforeDtr) {
    Station s;
    EXPECT_EQ(OpenPttPort(s.ptt, "COM1:"), 1);
    EXPECT_TRUE(s.ptt.error.empty());
    EXPECT_EQ(s.Take(), (Calls{"open " + SerialDevice(1), "RTS 0", "DTR 0"}));
    SetPtt(s.ptt, 1);
    EXPECT_EQ(s.Take(), (Calls{"RTS 1", "DTR 1"}));
    SetPtt(s.ptt, 0);
    EXPECT_EQ(s.Take(), (Calls{"RTS 0", "DTR 0"}));
}

// The second open comes while the first port is keyed. One list holds all the calls, so it also
// proves that the old port is released and closed before the new one is opened.
TEST(Ptt, OpeningAnotherPortReleasesAndClosesTheFirst) {
    Station s;
    OpenPttPort(s.ptt, "COM1:");
    SetPtt(s.ptt, 1);
    s.Take();
    EXPECT_EQ(OpenPttPort(s.ptt, "COM2:"), 1);
    EXPECT_EQ(s.Take(), (Calls{"RTS 0", "DTR 0", "close " + SerialDevice(1),
                               "open " + SerialDevice(2), "RTS 0", "DTR 0"}));
}

TEST(Ptt, EveryWayOutDropsTheLinesBeforeClosing) {
    {
        Station s;
        OpenPttPort(s.ptt, "/dev/ttyUSB0");
        SetPtt(s.ptt, 1);
        s.Take();
        EXPECT_EQ(OpenPttPort(s.ptt, "close"), 1);
        EXPECT_EQ(s.Take(), (Calls{"RTS 0", "DTR 0", "close /dev/ttyUSB0"}));
        EXPECT_FALSE(PttOpen(s.ptt));
    }
    // Declared outside the block so that it outlives ptt and can still be read after the
    // destructor has written to it.
    CallLog log;
    {
        PttPort ptt;
        ptt.openSerial = [&](const std::string& device,
                             std::string&) -> std::unique_ptr<SerialLines> {
            return std::make_unique<FakeSerialLines>(log, device);
        };
        OpenPttPort(ptt, "/dev/ttyACM0");
        SetPtt(ptt, 1);
        log.Clear();
    }  // the port goes away keyed
    EXPECT_EQ(log.Calls(), (Calls{"RTS 0", "DTR 0", "close /dev/ttyACM0"}));
}

// A failed open still gives up the port held before: COM1 is released and closed, is not reopened,
// and the SetPtt that follows adds no call.
TEST(Ptt, APortThatCannotBeOpenedIsReportedAndKeysNothing) {
    Station s;
    s.busy = {SerialDevice(2)};
    OpenPttPort(s.ptt, "COM1:");
    s.Take();
    EXPECT_EQ(OpenPttPort(s.ptt, "COM2:"), 0);
    EXPECT_EQ(s.ptt.PttHandle, nullptr);
    // The opener supplied only "Permission denied"; the device in front is added by OpenPttPort.
    // The rig's error below comes through unchanged.
    EXPECT_EQ(s.ptt.error, SerialDevice(2) + ": Permission denied");
    SetPtt(s.ptt, 1);
    EXPECT_EQ(s.Take(), (Calls{"RTS 0", "DTR 0", "close " + SerialDevice(1)}));

    EXPECT_EQ(OpenPttPort(s.ptt, "rigctld:localhost:1"), 0);
    EXPECT_EQ(s.ptt.error, "Connection refused");
    // Without a port number the name is already invalid, so no opener is needed for this failure.
    EXPECT_EQ(OpenPttPort(s.ptt, "rigctld:localhost"), 0);
    EXPECT_FALSE(s.ptt.error.empty());
    EXPECT_FALSE(PttOpen(s.ptt));
    // A good open clears the error.
    EXPECT_EQ(OpenPttPort(s.ptt, "COM1:"), 1);
    EXPECT_TRUE(s.ptt.error.empty());
}

TEST(Ptt, RigctldKeysOverCat) {
    Station s;
    EXPECT_EQ(OpenPttPort(s.ptt, "rigctld"), 1);
    SetPtt(s.ptt, 1);
    SetPtt(s.ptt, 0);
    SetPtt(s.ptt, 1);
    EXPECT_EQ(OpenPttPort(s.ptt, "close"), 1);
    // The first "PTT 0" comes from opening and the last from closing while keyed; only the three
    // between them are SetPtt calls.
    EXPECT_EQ(s.Take(), (Calls{"rig open 127.0.0.1:4532", "PTT 0", "PTT 1", "PTT 0", "PTT 1",
                               "PTT 0", "rig close"}));
}

}  // namespace
}  // namespace nimbrel
