// SPDX-License-Identifier: GPL-3.0-or-later
// The PTT supervisor against a rig double: it drops PTT by itself on the time-out, on the
// transmitter's fault, on a port that stopped answering and when asked from another thread, and
// a release the rig did not take is tried again until the rig confirms it.
#include "platform/ptt_supervisor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "doubles.h"

namespace nimbrel {
namespace {

using testing::CallLog;
using Calls = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// One radio behind every connection: it can refuse releases, stop answering checks, or refuse
// connections, and remembers whether it is keyed.
struct Radio {
    CallLog log;
    std::atomic<int> releasesToRefuse{0};
    std::atomic<bool> checksFail{false};
    std::atomic<bool> refuseConnections{false};
    std::atomic<bool> keyed{false};
};

class RadioRig final : public RigPtt {
  public:
    explicit RadioRig(Radio& radio) : radio_(radio) { radio_.log.Add("rig open"); }
    ~RadioRig() override { radio_.log.Add("rig close"); }
    bool SetPtt(bool on) override {
        if (lost_)
            return false;
        if (!on && radio_.releasesToRefuse.load() > 0) {
            radio_.releasesToRefuse.fetch_sub(1);
            radio_.log.Add("PTT 0 refused");
            lost_ = true;
            return false;
        }
        radio_.keyed.store(on);
        radio_.log.Add(std::string("PTT ") + (on ? "1" : "0"));
        return true;
    }
    bool Check() override {
        if (radio_.checksFail.load())
            lost_ = true;
        return !lost_;
    }
    bool ReadPtt(bool& on) override {
        on = radio_.keyed.load();
        return Check();
    }
    std::string Error() const override { return lost_ ? "rigctld does not answer" : ""; }

  private:
    Radio& radio_;
    bool lost_ = false;
};

void UseRadio(PttPort& port, Radio& radio) {
    port.openRig = [&radio](const std::string&, int,
                            std::string& error) -> std::unique_ptr<RigPtt> {
        if (radio.refuseConnections.load()) {
            error = "Connection refused";
            return nullptr;
        }
        return std::make_unique<RadioRig>(radio);
    };
}

// Waits up to 5 s (a loaded machine under a sanitizer) for the supervisor to drop PTT by itself.
bool DropsWithin5s(const PttSupervisor& supervisor, const Radio& radio) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        if (!supervisor.Dropped().empty() && !radio.keyed.load())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(PttSupervisor, KeysAndReleasesInOrderAndClosesAtItsEnd) {
    Radio radio;
    {
        PttSupervisor supervisor({}, [&](PttPort& port) { UseRadio(port, radio); });
        EXPECT_EQ(supervisor.Open("rigctld", PttLines{}), 1);
        supervisor.Key(1);
        EXPECT_TRUE(radio.keyed.load());
        EXPECT_TRUE(supervisor.Keyed());
        supervisor.Key(0);
        EXPECT_FALSE(radio.keyed.load());
        supervisor.Key(1);
    }  // gone while keyed
    EXPECT_EQ(radio.log.Calls(),
              (Calls{"rig open", "PTT 0", "PTT 1", "PTT 0", "PTT 1", "PTT 0", "rig close"}));
}

// Each way the supervisor lets go by itself, with the reason it keeps.
TEST(PttSupervisor, DropsPttByItselfAndSaysWhy) {
    struct Case {
        const char* name;
        int timeoutSeconds;
        bool transmitterFails;
        bool checksFail;
        const char* dropAsked;
        const char* reason;
    };
    const Case cases[] = {
        {"time-out", 1, false, false, nullptr, "TX time-out after 1 s"},
        {"transmitter", 0, true, false, nullptr, "the sound output stalled"},
        {"port", 0, false, true, nullptr, "rigctld does not answer"},
        {"asked", 0, false, false, "the station was told to end", "the station was told to end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Radio radio;
        std::atomic<bool> transmitterFails{false};
        PttSupervisor supervisor(
            [&] { return transmitterFails.load() ? std::string("the sound output stalled") : ""; },
            [&](PttPort& port) { UseRadio(port, radio); });
        ASSERT_EQ(supervisor.Open("rigctld", PttLines{}), 1);
        supervisor.Key(1, c.timeoutSeconds);
        ASSERT_TRUE(radio.keyed.load());
        EXPECT_TRUE(supervisor.Dropped().empty());
        transmitterFails.store(c.transmitterFails);
        radio.checksFail.store(c.checksFail);
        if (c.dropAsked != nullptr)
            std::thread([&] { supervisor.DropNow(c.dropAsked); }).join();
        ASSERT_TRUE(DropsWithin5s(supervisor, radio));
        EXPECT_EQ(supervisor.Dropped(), c.reason);
        EXPECT_FALSE(supervisor.Keyed());
        // Keying again starts afresh.
        radio.checksFail.store(false);
        transmitterFails.store(false);
        supervisor.Open("rigctld", PttLines{});
        supervisor.Key(1);
        EXPECT_TRUE(supervisor.Dropped().empty());
        supervisor.Key(0);
    }
}

TEST(PttSupervisor, AReleaseTheRigDidNotTakeIsTriedAgainUntilItIsConfirmed) {
    Radio radio;
    PttPort port;
    UseRadio(port, radio);
    ASSERT_EQ(OpenPttPort(port, "rigctld"), 1);
    SetPtt(port, 1);
    radio.log.Clear();
    radio.releasesToRefuse.store(2);
    const PttRelease release = ReleasePtt(port, "rigctld");
    EXPECT_TRUE(release.released);
    EXPECT_EQ(release.retries, 2);
    EXPECT_FALSE(radio.keyed.load());
    EXPECT_EQ(radio.log.Calls(), (Calls{"PTT 0 refused", "rig close", "rig open", "PTT 0 refused",
                                        "rig close", "rig open", "PTT 0"}));

    // A rig that never comes back: tried for the time given, and said so.
    SetPtt(port, 1);
    radio.refuseConnections.store(true);
    radio.releasesToRefuse.store(1);
    const auto start = Clock::now();
    const PttRelease lost = ReleasePtt(port, "rigctld", 1600);
    EXPECT_FALSE(lost.released);
    EXPECT_EQ(lost.retries, 3);
    EXPECT_TRUE(radio.keyed.load());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));
}

TEST(PttSupervisor, APortThatCannotBeOpenedIsReported) {
    Radio radio;
    radio.refuseConnections.store(true);
    PttSupervisor supervisor({}, [&](PttPort& port) { UseRadio(port, radio); });
    EXPECT_EQ(supervisor.Open("rigctld", PttLines{}), 0);
    EXPECT_EQ(supervisor.Error(), "Connection refused");
    EXPECT_EQ(supervisor.Open("rigctld:host", PttLines{}), 0);
    EXPECT_EQ(supervisor.Error(), "not a PTT port: \"rigctld:host\"");
}

}  // namespace
}  // namespace nimbrel
