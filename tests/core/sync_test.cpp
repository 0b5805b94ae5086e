// SPDX-License-Identifier: GPL-3.0-or-later
// Sync detection and picture assembly, driven by constant and scripted discriminator values.
#include "core/rx/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

// Records on which call (counted from 1) each event happened.
struct Recorder {
    SyncState sync;
    RxSettings settings;
    PictureAssembly picture;
    long call = 0;
    std::vector<long> boundaries, verticals, horizontals, lineEnds;

    // The callback captures this, so a copied Recorder would still write its boundaries into the
    // one it was copied from. A vertical sync goes into both lists, as it is a frame boundary too.
    Recorder() {
        picture.frameEnded = [this](BoundaryCause c) {
            boundaries.push_back(call);
            if (c == BoundaryCause::VerticalSync) verticals.push_back(call);
        };
    }
    // The call number goes up before TrackSync because frameEnded fires inside it. Horizontal
    // syncs and line ends have no callback here and are found by comparing the counters before and
    // after.
    void Feed(float x) {
        ++call;
        const auto h = sync.horizontalSyncs;
        const auto rows = picture.RowCounter;
        TrackSync(sync, settings, picture, x);
        if (sync.horizontalSyncs != h) horizontals.push_back(call);
        // Only a step of exactly one counts as a line end; a frame boundary sets RowCounter back
        // to 0, which never equals rows + 1.
        if (picture.RowCounter == rows + 1) lineEnds.push_back(call);
    }
};

TEST(Sync, FirstCallEndsWithAFrameBoundary) {
    Recorder r;
    r.Feed(0.0f);
    EXPECT_EQ(r.boundaries, std::vector<long>{1});
    EXPECT_EQ(r.sync.LineCounter, 0);
}

TEST(Sync, ConstantPictureValueNeverSyncs) {
    Recorder r;
    for (int n = 0; n < 3 * 7920; ++n) r.Feed(0.0f);
    EXPECT_TRUE(r.verticals.empty());
    EXPECT_TRUE(r.horizontals.empty());
    ASSERT_GE(r.lineEnds.size(), 3u);
    EXPECT_EQ(r.lineEnds[0], 132);
    EXPECT_EQ(r.lineEnds[1], 264);
    EXPECT_EQ(r.lineEnds[2], 396);
    // Without syncs a frame is 60 lines of 132 samples, 7920 in all. The boundary on call 1 does
    // not shift the count, so the next comes at 7920, not 7921, and the last falls on the final
    // call fed.
    EXPECT_EQ(r.boundaries, (std::vector<long>{1, 7920, 15840, 23760}));
}

TEST(Sync, ConstantSyncToneSyncsOnTheHoldoffs) {
    Recorder r;
    for (int n = 0; n < 12100; ++n) r.Feed(-0.5f);
    // Vertical syncs come 6000 samples apart, and the 12100 calls reach just past the third. The
    // horizontal sync at 182 is 33 + 149, held off by the first vertical one.
    EXPECT_EQ(r.verticals, (std::vector<long>{33, 6033, 12033}));
    ASSERT_GE(r.horizontals.size(), 3u);
    EXPECT_EQ(r.horizontals[0], 2);
    EXPECT_EQ(r.horizontals[1], 182);
    EXPECT_EQ(r.horizontals[2], 282);
    // Every 100 samples up to the next vertical sync, then 149 after it.
    long last = 0;
    for (long h : r.horizontals) {
        // Leaves out the gap of 180 from 2 to 182, which the vertical sync at 33 stretches, and
        // whatever follows the one at 6033.
        if (h > 182 && h < 6033) {
            EXPECT_EQ(h - last, 100);
        }
        last = h;
    }
    EXPECT_NE(std::find(r.horizontals.begin(), r.horizontals.end(), 6182), r.horizontals.end());
}

// Horizontal syncs recurring every 132 samples at a given line position settle where expected.
struct DriftCase {
    int startPosition;
    int settledPosition;
};

std::string DriftName(const DriftCase& c) {
    return "from" + std::to_string(c.startPosition);
}
// The case's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const DriftCase& c, std::ostream* os) {
    *os << DriftName(c);
}

class LineSyncDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(LineSyncDrift, Settles) {
    const auto c = GetParam();
    Recorder r;
    r.sync.FrameHoldoff = 1 << 30;  // keep vertical syncs out of the way
    // Starting at position 0 makes n % 132 equal to the line position until the first correction
    // moves it.
    r.sync.LinePosition = 0;
    r.sync.LineCounter = 0;
    // A one-sample pulse every 132 samples, strong enough to pull the fast average below the
    // sync level at once; the first arrives at position startPosition.
    int declaredAt = -1;
    for (int n = 0; n < 132 * 40; ++n) {
        const bool pulse = (n % 132) == c.startPosition;
        const auto before = r.sync.horizontalSyncs;
        // Read before Feed, which corrects the position and moves it on. declaredAt ends up with
        // the position of the last sync, or stays -1 if none was declared.
        const int position = r.sync.LinePosition;
        r.Feed(pulse ? -3.0f : 0.0f);
        if (r.sync.horizontalSyncs != before) declaredAt = position;
    }
    EXPECT_EQ(declaredAt, c.settledPosition);
}

// By the corrections in the table below, 40 goes 34, 28, 22, 16, 10, then down by one a line to 4,
// where the change is 0. From 125 it climbs by one a line to 131, where the line ends with or
// without the correction, so it stays there.
INSTANTIATE_TEST_SUITE_P(Positions, LineSyncDrift,
                         ::testing::Values(DriftCase{10, 4}, DriftCase{125, 131},
                                           DriftCase{131, 131}, DriftCase{3, 3}, DriftCase{40, 4}),
                         [](const auto& info) { return DriftName(info.param); });

TEST(Sync, PositionCorrectionsByTable) {
    // Both ends of the ranges are tried, as a limit off by one shows only there: 65 goes back to
    // 59 and then advances to 60, while 66 goes on to 72 and then to 73.
    struct Case { int position, change; } cases[] = {
        {0, 1}, {1, 1}, {2, 0}, {4, 0}, {5, -1}, {14, -1}, {15, -6}, {65, -6},
        {66, 6}, {120, 6}, {121, 1}, {131, 1}};
    for (auto c : cases) {
        SyncState sync;
        RxSettings settings;
        PictureAssembly picture;
        // Sets up a single call that declares a horizontal sync: no line holdoff left, a frame
        // holdoff that keeps the vertical sync out, and a fast average too low for one sample to
        // lift.
        sync.FrameHoldoff = 100;
        sync.LineHoldoff = 0;
        sync.LineCounter = 0;
        sync.LinePosition = c.position;
        sync.FastAverage = -100.0f;
        TrackSync(sync, settings, picture, -1.0f);
        // The position then advances by one, or the line ends (above 130).
        const int after = c.position + c.change;
        EXPECT_EQ(sync.LinePosition, after > 130 ? 0 : after + 1) << c.position;
    }
}

TEST(Sync, GreyLevelsClampInFloatingPoint) {
    // Fractions are cut off, not rounded. 3.0e9 does not fit a 32-bit int, and converting such a
    // float is undefined in C++, so the limits must be applied before the conversion; NaN has to
    // come out as 0.
    struct Case { float v; int grey; } cases[] = {
        {254.9f, 254}, {300.0f, 255}, {-0.5f, 0}, {0.5f, 0}, {1.0f, 1}, {255.0f, 255},
        {3.0e9f, 255}, {-3.0e9f, 0}, {std::numeric_limits<float>::infinity(), 255},
        {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (auto c : cases) EXPECT_EQ(GreyLevel(c.v), c.grey) << c.v;
}

TEST(Sync, HugeContrastDoesNotOverflow) {
    Recorder r;
    r.settings.Contrast = 2000000000;
    for (int n = 0; n < 500; ++n) r.Feed(n % 2 ? 5.0f : -5.0f);
    // No value is checked; the test is that 500 samples at a contrast near the top of the int
    // range run through.
    SUCCEED();
}

TEST(Sync, ZeroContrastShowsTheBrightness) {
    Recorder r;
    r.settings.Contrast = 0;
    r.settings.Brightness = 77;
    for (int n = 0; n < 600; ++n) r.Feed(n % 2 ? 1.0f : -1.0f);
    for (int i = 0; i < 130; ++i) EXPECT_EQ(r.picture.RxPicture[3 * (15 + i)], 77);
}

TEST(PictureAssembly, LineFillsTwoRowsAndEdgesStayBlack) {
    PictureAssembly p;
    // Each value differs from its neighbours and the first is 1, not 0, so a line stored one
    // column off, or black at its edge, would show.
    for (int i = 0; i < RxLineStoreSize; ++i) p.RxLineStore[i] = static_cast<std::uint8_t>(i + 1);
    p.RowCounter = 5;
    StoreLine(p);
    EXPECT_EQ(p.RowCounter, 6);
    for (int row : {10, 11}) {
        const std::uint8_t* line = &p.RxPicture[row * RxPictureStride];
        for (int x = 0; x < 160; ++x) {
            const int expected = (x >= 15 && x < 145) ? x - 15 + 1 : 0;
            for (int c = 0; c < 3; ++c) ASSERT_EQ(line[3 * x + c], expected) << row << "," << x;
        }
    }
    // Row pair 59 is picture rows 118 and 119; a counter of 60 would mean 120 and 121. The counter
    // still goes up though nothing is stored.
    p.RowCounter = 60;
    const auto before = p.RxPicture;
    StoreLine(p);
    EXPECT_EQ(p.RowCounter, 61);
    EXPECT_EQ(p.RxPicture, before) << "beyond row pair 59 nothing is written";
}

TEST(PictureAssembly, RepaintOnlyWhenDue) {
    PictureAssembly p;
    int repaints = 0;
    p.repaint = [&] { ++repaints; };
    FrameBoundary(p, BoundaryCause::LineCount);
    EXPECT_EQ(repaints, 0);
    p.RepaintDue = 1;
    p.RowCounter = 7;
    FrameBoundary(p, BoundaryCause::VerticalSync);
    // The boundary before this one used up RepaintDue, so this second one must not repaint again.
    FrameBoundary(p, BoundaryCause::VerticalSync);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(p.RepaintDue, 0);
    EXPECT_EQ(p.RowCounter, 0);
}

}  // namespace
}  // namespace nimbrel
