// SPDX-License-Identifier: GPL-3.0-or-later
// The robust receiver's frame tracker: the sender's clock from the frame starts that the line
// pulses timed, followed only once the starts tell it precisely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rx/robust/frame_tracker.h"

namespace nimbrel::robust {
namespace {

struct ClockCase {
    const char* name;
    std::vector<double> starts;  // of frames 1, 2, ... (samples past a whole frame's multiple)
    double period;               // the sender's frame period in our samples
    bool settled;                // the clock's line is followed after the last start
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameTrackerClock : public ::testing::TestWithParam<ClockCase> {};

// Starts on a line settle the clock from the third (a sender 2000 ppm fast, from the fourth: the
// first start's middle line is placed with our own frame period). Three starts of a fading two-path channel, scattered as frames whose paths mix put
// them (on no path's line; a line through them would be 600 ppm off an exact clock), do not:
// followed, such a line led the flywheel away from both paths. Once more starts tell the
// period precisely, it is followed.
TEST_P(FrameTrackerClock, FollowsTheClockOnlyOnceTheStartsTellIt) {
    const ClockCase& c = GetParam();
    FrameTracker t;
    t.locked = true;
    t.confirmed = true;
    for (std::size_t k = 0; k < c.starts.size(); ++k) {
        t.frameNumber = static_cast<std::int64_t>(k + 1);
        BurstEvent event;
        event.found = true;
        const double start = 1000.0 + c.period * static_cast<double>(k + 1) + c.starts[k];
        TrackClock(t, event, true, start, c.period / LinePeriodsPerFrame);
    }
    EXPECT_EQ(ClockSettled(t), c.settled);
    if (c.settled) {
        EXPECT_NEAR(t.period, c.period, 0.6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RobustFrameTracker, FrameTrackerClock,
    ::testing::Values(ClockCase{"ExactClock", {0.0, 0.1, -0.1}, 7920.0, true},
                      ClockCase{"Plus2000Ppm", {0.0, 0.1, -0.1, 0.0}, 7920.0 / 1.002, true},
                      ClockCase{"MixedPathsScattered", {-3.1, -0.1, 6.7}, 7920.0, false},
                      ClockCase{"MixedPathsThenSteady",
                                {-3.1, -0.1, 6.7, 0.4, -0.3, 0.2, -0.5, 0.1},
                                7920.0,
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbrel::robust
