// SPDX-License-Identifier: GPL-3.0-or-later
// A test fixture for tests that use real sound: it points the process at the private PulseAudio
// server named by NIMBREL_PRIVATE_PULSE (started by scripts/private-pulse.sh through the ctest
// fixture), and refuses to run without it, so that no test ever plays on real speakers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace nimbrel::testing {

class PrivateSound : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* dir = std::getenv("NIMBREL_PRIVATE_PULSE");
        if (dir == nullptr || *dir == '\0')
            GTEST_SKIP() << "NIMBREL_PRIVATE_PULSE is not set; run through ctest";
        setenv("XDG_RUNTIME_DIR", dir, 1);
        setenv("PULSE_SERVER", (std::string("unix:") + dir + "/pulse/native").c_str(), 1);
        if (std::system("pactl info 2>/dev/null | grep -q '^Default Sink: radio$'") != 0)
            FAIL() << "no private sound server answers in " << dir;
    }
};

}  // namespace nimbrel::testing
