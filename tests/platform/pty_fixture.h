// SPDX-License-Identifier: GPL-3.0-or-later
// A test fixture with a pseudo-terminal whose slave stands in for a serial port, its modem lines
// answered by the stand-in (modem_lines_standin.h). HangUp closes the master, as a USB adapter
// pulled out ends its port.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/platform/modem_lines_standin.h"

namespace nimbrel::testing {

class PtyFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Close-on-exec: a process started later (a sound server) must not keep the terminal
        // from hanging up.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        device_ = ptsname(master_);
        struct stat st;
        ASSERT_EQ(stat(device_.c_str(), &st), 0);
        StandInForTerminal(st.st_rdev);
        SetModemLines(0);
        ClearLineSwitches();
    }
    void TearDown() override {
        StandInForTerminal(0);
        HangUp();
    }
    void HangUp() {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }
    int master_ = -1;
    std::string device_;
};

}  // namespace nimbrel::testing
