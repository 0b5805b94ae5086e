// SPDX-License-Identifier: GPL-3.0-or-later
// Camera pixel formats and sizes converted to the delivered frame: a known colour picture in, the
// known grey TxPicture out.
#include "camera/frame_conversion.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "core/capture/frame_reduction.h"
#include "tests/camera/test_frames.h"

namespace nimbrel {
namespace {

using test::Rgb;

// Four bars across the top half, a different four across the bottom half.
constexpr Rgb BarColours[2][4] = {{{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                  {{0, 0, 0}, {255, 255, 0}, {0, 255, 255}, {128, 128, 128}}};

// The colour of the bars picture of width x height at pixel (x, y).
Rgb BarColour(int w, int h, int x, int y) {
    // Both indexes use integer arithmetic. The comparison gives row 0 for the top half and 1 for
    // the bottom, and 4 * x / w stays within 0 to 3 while x is below w. At 640 wide, x = 159 gives
    // 636 / 640 = 0 and x = 160 gives 1.
    return BarColours[2 * y >= h][4 * x / w];
}

test::Picture Bars(int w, int h) {
    // The size is captured by value because the returned function is called after Bars has ended.
    return [w, h](int x, int y) { return BarColour(w, h, x, y); };
}

int Grey(Rgb c) {
    // Plain mean of the channels, not a weighted luma: pure red, green and blue each give 85,
    // yellow and cyan 170.
    return (c.r + c.g + c.b) / 3;
}

// The tolerance is in grey levels. The RGB formats carry the colours exactly and get 0, while the
// YUV ones lose a little to rounding and get 2.
struct Case {
    QVideoFrameFormat::PixelFormat format;
    int width, height;
    int tolerance;
};

std::string CaseName(const Case& c) {
    // GoogleTest accepts only letters, digits and underscores here and needs each name to be
    // unique, so the size tells the two YUYV cases apart.
    return QVideoFrameFormat::pixelFormatToString(c.format).remove('_').toStdString() + "_" +
           std::to_string(c.width) + "x" + std::to_string(c.height);
}
// The case's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << CaseName(c);
}

class FrameConversion : public ::testing::TestWithParam<Case> {};

// Reduces the delivered frame to the grey picture and compares it block by block. A failed ASSERT
// leaves only this helper, so the calling test still runs its later checks.
void ExpectBars(const std::vector<std::uint8_t>& delivered, int tolerance) {
    TxPicture picture{};
    ReduceCameraFrame(delivered.data(), picture);
    for (int r = 0; r < TxPictureHeight; ++r) {
        if (r == 29 || r == 30)
            continue;  // blocks that may straddle the halves
        for (int x = 0; x < TxPictureWidth; ++x) {
            if (x % 20 == 0 || x % 20 == 19)
                continue;  // blocks that may straddle two bars
            // Row 10, column 45 falls in bar 2 of the top half, green, so 85 is expected; row 40
            // of the same column is cyan, 170. Row 0 is the top of the scene.
            const int expected = Grey(BarColours[r >= 30][x / 20]);
            ASSERT_LE(std::abs(picture[r * TxPictureWidth + x] - expected), tolerance)
                << "row " << r << " column " << x;
        }
    }
}

TEST_P(FrameConversion, ColourBarsGiveTheirGreyLevels) {
    const Case c = GetParam();
    const QVideoFrame frame = test::MakeFrame(c.format, c.width, c.height, Bars(c.width, c.height));
    ASSERT_TRUE(frame.isValid());
    // The filler is outside the tolerance of every expected level, so a block that the conversion
    // left unwritten would fail.
    std::vector<std::uint8_t> delivered(CameraFrameBytes, 7);
    ASSERT_TRUE(ConvertVideoFrame(frame, CameraWidth, CameraHeight, delivered.data()));
    ExpectBars(delivered, c.tolerance);
}

// The sources differ in aspect ratio yet must all give the same grid of bars, so the whole frame
// has to be stretched to the delivered size, without cropping or borders.
INSTANTIATE_TEST_SUITE_P(Formats, FrameConversion,
                         ::testing::Values(Case{QVideoFrameFormat::Format_YUYV, 640, 480, 2},
                                           Case{QVideoFrameFormat::Format_YUYV, 160, 120, 2},
                                           Case{QVideoFrameFormat::Format_UYVY, 320, 240, 2},
                                           Case{QVideoFrameFormat::Format_NV12, 640, 480, 2},
                                           Case{QVideoFrameFormat::Format_NV12, 1280, 720, 2},
                                           Case{QVideoFrameFormat::Format_NV21, 352, 288, 2},
                                           Case{QVideoFrameFormat::Format_YUV420P, 640, 480, 2},
                                           Case{QVideoFrameFormat::Format_YV12, 176, 144, 2},
                                           Case{QVideoFrameFormat::Format_BGRA8888, 640, 480, 0},
                                           Case{QVideoFrameFormat::Format_RGBX8888, 320, 240, 0}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return CaseName(info.param);
                         });

// A JPEG camera mode: the frame holds the compressed picture, decoded at a reduced scale.
TEST(FrameConversionJpeg, CompressedFrameGivesItsGreyLevels) {
    QImage image(640, 480, QImage::Format_RGB888);
    const test::Picture bars = Bars(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const Rgb c = bars(x, y);
            image.setPixel(x, y, qRgb(c.r, c.g, c.b));
        }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPG", 95));
    QVideoFrame frame(QVideoFrameFormat(QSize(640, 480), QVideoFrameFormat::Format_Jpeg));
    ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
    // The buffer's size is chosen by Qt from the frame format, not from the compressed data, so it
    // is checked before the copy can run past its end.
    ASSERT_GE(frame.mappedBytes(0), jpeg.size());
    std::memcpy(frame.bits(0), jpeg.constData(), static_cast<std::size_t>(jpeg.size()));
    frame.unmap();
    std::vector<std::uint8_t> delivered(CameraFrameBytes);
    ASSERT_TRUE(ConvertVideoFrame(frame, CameraWidth, CameraHeight, delivered.data()));
    // Wider than for the raw formats, since JPEG compression is lossy even at quality 95.
    ExpectBars(delivered, 4);

    QVideoFrame corrupt(QVideoFrameFormat(QSize(640, 480), QVideoFrameFormat::Format_Jpeg));
    ASSERT_TRUE(corrupt.map(QVideoFrame::WriteOnly));
    // A JPEG stream starts with the bytes FF D8, so this uniform fill cannot be decoded.
    std::memset(corrupt.bits(0), 0x5a, static_cast<std::size_t>(corrupt.mappedBytes(0)));
    corrupt.unmap();
    // Overwrites the good picture with a known value, to show that a failed conversion leaves the
    // buffer's start as it was.
    std::fill(delivered.begin(), delivered.end(), 9);
    EXPECT_FALSE(ConvertVideoFrame(corrupt, CameraWidth, CameraHeight, delivered.data()));
    EXPECT_EQ(delivered.front(), 9);
}

TEST(FrameConversionLayout, BottomRowFirstInBlueGreenRedOrder) {
    // Red on top of blue, delivered at a size of the format dialog's choosing.
    const test::Picture picture = [](int, int y) {
        return y < 240 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
    };
    const QVideoFrame frame =
        test::MakeFrame(QVideoFrameFormat::Format_BGRX8888, 640, 480, picture);
    std::vector<std::uint8_t> delivered(DeliveredFrameBytes(320, 240));
    ASSERT_TRUE(ConvertVideoFrame(frame, 320, 240, delivered.data()));
    const std::uint8_t* bottom = delivered.data();
    // The last three bytes are the rightmost pixel of the top row, because the rows are stored
    // from the bottom up.
    const std::uint8_t* top = delivered.data() + delivered.size() - 3;
    // Blue, {0, 0, 255} as RGB, reads 255, 0, 0 in the delivered order. Comparing as int makes a
    // failure print numbers rather than characters.
    EXPECT_EQ((std::vector<int>{bottom[0], bottom[1], bottom[2]}), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ((std::vector<int>{top[0], top[1], top[2]}), (std::vector<int>{0, 0, 255}));
}

TEST(FrameConversionLayout, UnreadableFramesAreRefused) {
    std::vector<std::uint8_t> delivered(CameraFrameBytes, 9);
    // A default-constructed frame or image holds no pixels, so both entry points must return
    // false.
    EXPECT_FALSE(ConvertVideoFrame(QVideoFrame(), CameraWidth, CameraHeight, delivered.data()));
    EXPECT_FALSE(ConvertImage(QImage(), CameraWidth, CameraHeight, delivered.data()));
    EXPECT_EQ(delivered.front(), 9);
}

}  // namespace
}  // namespace nimbrel
