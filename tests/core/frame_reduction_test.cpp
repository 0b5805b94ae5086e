// SPDX-License-Identifier: GPL-3.0-or-later
// Reduction of a camera frame to the grey TxPicture.
#include "core/capture/frame_reduction.h"

#include <gtest/gtest.h>

#include <vector>

namespace nimbrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes one pixel's three bytes in buffer order, with y counted from the start of the buffer, so
// y 119 belongs to the top of the picture. There is no range check: x must be 0 to 159 and y 0 to
// 119 in a full frame.
void SetPixel(Bytes& frame, int x, int y, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    std::uint8_t* p = &frame[3 * (160 * y + x)];
    p[0] = a;
    p[1] = b;
    p[2] = c;
}

TEST(FrameReduction, PixelGrey) {
    Bytes frame(CameraFrameBytes, 0);
    SetPixel(frame, 0, 0, 30, 60, 90);
    SetPixel(frame, 1, 0, 1, 1, 0);
    SetPixel(frame, 159, 119, 255, 255, 255);
    // (30 + 60 + 90) / 3 gives 60, and (1 + 1 + 0) / 3 truncates to 0. Coordinates one step past
    // each edge must read as 0.
    struct Case { int x, y, grey; } cases[] = {
        {0, 0, 60}, {1, 0, 0}, {159, 119, 255}, {-1, 0, 0}, {0, -1, 0}, {160, 0, 0}, {0, 120, 0},
    };
    for (auto c : cases) EXPECT_EQ(CameraPixelGrey(frame.data(), c.x, c.y), c.grey) << c.x << "," << c.y;
}

TEST(FrameReduction, UniformFrames) {
    struct Case { std::uint8_t a, b, c, grey; } cases[] = {{30, 60, 90, 60}, {255, 255, 255, 255}, {0, 0, 0, 0}};
    for (auto c : cases) {
        Bytes frame(CameraFrameBytes);
        for (std::size_t i = 0; i < frame.size(); i += 3) {
            frame[i] = c.a;
            frame[i + 1] = c.b;
            frame[i + 2] = c.c;
        }
        TxPicture picture{};
        ReduceCameraFrame(frame.data(), picture);
        for (auto v : picture) ASSERT_EQ(v, c.grey);
    }
}

TEST(FrameReduction, BlockAverageTruncates) {
    Bytes frame(CameraFrameBytes, 0);
    // Block of column 0, picture row 0: buffer rows 118 and 119, pixel columns 0 and 1.
    SetPixel(frame, 0, 118, 1, 1, 1);
    SetPixel(frame, 1, 118, 1, 1, 1);
    SetPixel(frame, 0, 119, 1, 1, 1);
    // The block's greys 1, 1, 1 and 2 sum to 5, and a quarter of that, 1.25, is stored as 1.
    SetPixel(frame, 1, 119, 2, 2, 2);
    TxPicture picture{};
    ReduceCameraFrame(frame.data(), picture);
    EXPECT_EQ(picture[0], 1);
}

TEST(FrameReduction, PictureIsTurnedTheRightWayUp) {
    Bytes frame(CameraFrameBytes, 0);
    std::fill(frame.end() - 960, frame.end(), 200);   // buffer rows 118, 119: the top
    std::fill(frame.begin(), frame.begin() + 960, 50);  // buffer rows 0, 1: the bottom
    TxPicture picture{};
    ReduceCameraFrame(frame.data(), picture);
    // Picture row 0 comes from buffer rows 118 and 119, and row 59 from rows 0 and 1. Row 30 comes
    // from rows 58 and 59, which were left at 0.
    for (int x = 0; x < 80; ++x) {
        EXPECT_EQ(picture[x], 200);
        EXPECT_EQ(picture[59 * 80 + x], 50);
        EXPECT_EQ(picture[30 * 80 + x], 0);
    }
}

TEST(FrameReduction, StoreCopiesThePicture) {
    TxPicture picture;
    // The values wrap at 256, so a copy shifted by one byte or by a row of 80 would not match.
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i);
    TxFrameStore store;
    EXPECT_EQ(StoreTxPicture(store, picture.data(), picture.size()), 4800u);
    for (std::size_t i = 0; i < picture.size(); ++i) ASSERT_EQ(store.At(i), picture[i]);
}

}  // namespace
}  // namespace nimbrel
