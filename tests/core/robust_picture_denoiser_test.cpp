// SPDX-License-Identifier: GPL-3.0-or-later
// The robust receiver's picture denoiser: the picture as it is where there is no noise to take
// out, grain taken out of flat parts while edges stay sharp, more of it on repeated detail with
// groups of alike blocks, blur along the lines undone by the fitted shrink, and on the channel the
// gain at 12 dB in the passband that it and the sharper read it allows give.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "core/rx/robust/picture_denoiser.h"
#include "tests/channel/quality.h"

namespace nimbrel::robust {
namespace {

constexpr int Left = FirstPictureColumn;

float& At(GreyFrame& g, int r, int c) {
    return g[static_cast<std::size_t>(r * ColumnsPerLine + c)];
}
float At(const GreyFrame& g, int r, int c) {
    return g[static_cast<std::size_t>(r * ColumnsPerLine + c)];
}

// Dark left half, bright right half, the edge between columns 40 and 41; columns 0-2 are 0,
// as the sampler leaves them.
GreyFrame Edge() {
    GreyFrame g{};
    for (int r = 0; r < PictureLinesPerFrame; ++r)
        for (int c = Left; c < ColumnsPerLine; ++c)
            At(g, r, c) = c <= 40 ? 60.0f : 190.0f;
    return g;
}

void AddNoise(GreyFrame& g, double sigma, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int r = 0; r < PictureLinesPerFrame; ++r)
        for (int c = Left; c < ColumnsPerLine; ++c)
            At(g, r, c) += static_cast<float>(noise(random));
}

double RmsError(const GreyFrame& a, const GreyFrame& b, int lines) {
    double sum = 0.0;
    int n = 0;
    for (int r = 0; r < lines; ++r)
        for (int c = Left; c < ColumnsPerLine; ++c, ++n)
            sum += std::pow(At(a, r, c) - At(b, r, c), 2);
    return std::sqrt(sum / n);
}

// Share 0, too few lines for a block, or a picture with no noise in it: nothing changes (a
// clean picture's flat blocks measure no noise, so its edges and grey steps are all kept).
TEST(RobustPictureDenoiser, LeavesAPictureWithoutNoiseAsItIs) {
    GreyFrame noisy = Edge();
    AddNoise(noisy, 8.0, 1);
    GreyFrame g = noisy;
    DenoisePicture(g, PictureLinesPerFrame, 0.0);
    EXPECT_EQ(g, noisy);
    DenoisePicture(g, DenoiseBlock - 1, 1.0);
    EXPECT_EQ(g, noisy);

    const GreyFrame clean = Edge();
    for (double matched : {0.0, 1.0}) {
        g = clean;
        DenoisePicture(g, PictureLinesPerFrame, 1.0, 0.0, matched);
        EXPECT_LT(RmsError(g, clean, PictureLinesPerFrame), 0.01) << "matched " << matched;
    }
}

// On a noisy picture the grain goes and the edge stays: at most 0.6 of the noise left, the
// columns either side of the edge still within a tenth of the step of their grey; the sync
// columns and the rows past those given are left alone.
TEST(RobustPictureDenoiser, TakesOutGrainAndKeepsEdges) {
    for (double matched : {0.0, 1.0}) {
        SCOPED_TRACE(matched);
        const GreyFrame clean = Edge();
        GreyFrame g = clean;
        AddNoise(g, 10.0, 2);
        for (int c = 0; c < Left; ++c)
            At(g, 0, c) = 5.0f;
        const GreyFrame noisy = g;
        constexpr int Lines = 50;
        DenoisePicture(g, Lines, 1.0, 0.0, matched);
        const double before = RmsError(noisy, clean, Lines);
        const double after = RmsError(g, clean, Lines);
        EXPECT_LT(after, 0.6 * before) << before;
        double dark = 0.0, bright = 0.0;
        for (int r = 0; r < Lines; ++r) {
            dark += At(g, r, 40) / Lines;
            bright += At(g, r, 41) / Lines;
        }
        EXPECT_NEAR(dark, 60.0, 13.0);
        EXPECT_NEAR(bright, 190.0, 13.0);
        for (int c = 0; c < Left; ++c)
            EXPECT_EQ(At(g, 0, c), 5.0f);
        for (int r = Lines; r < PictureLinesPerFrame; ++r)
            for (int c = 0; c < ColumnsPerLine; ++c)
                EXPECT_EQ(At(g, r, c), At(noisy, r, c));
    }
}

// Far down, where the noise is as large as the picture's steps, pooling each coefficient's power
// with the blocks around it takes out noise peaks that stand out of the noise alone, and keeps
// the edge: less of the noise is left than with each coefficient read alone, on every seed.
TEST(RobustPictureDenoiser, PoolingTakesOutMoreOfHeavyNoise) {
    const GreyFrame clean = Edge();
    for (std::uint32_t seed : {3u, 4u, 5u}) {
        GreyFrame alone = clean;
        AddNoise(alone, 40.0, seed);
        GreyFrame pooled = alone;
        DenoisePicture(alone, PictureLinesPerFrame, 3.0, 0.0);
        DenoisePicture(pooled, PictureLinesPerFrame, 3.0, 1.0);
        const double aloneError = RmsError(alone, clean, PictureLinesPerFrame);
        const double pooledError = RmsError(pooled, clean, PictureLinesPerFrame);
        EXPECT_LT(pooledError, 0.9 * aloneError) << "seed " << seed << ", alone " << aloneError;
    }
}

// A house front's windows: dark 2 x 2 panes every 4 columns and 4 rows over 32 lines and 40
// columns of a plain light wall. Each block holds a few panes, which its own coefficients
// barely tell from noise; the blocks beside it hold the same panes.
GreyFrame Windows() {
    GreyFrame g{};
    for (int r = 0; r < PictureLinesPerFrame; ++r)
        for (int c = Left; c < ColumnsPerLine; ++c) {
            const bool front = r >= 8 && r < 40 && c >= Left + 8 && c < Left + 48;
            const bool pane = front && (c - Left) % 4 >= 2 && r % 4 >= 2;
            At(g, r, c) = pane ? 100.0f : 160.0f;
        }
    return g;
}

// The pass over groups of alike blocks takes out more of the noise on repeated detail than
// the blocks alone, on every seed (about 0.73 of the error left, 8.5 against 11.7 levels of 20),
// and matched halfway lies between the two.
TEST(RobustPictureDenoiser, MatchedBlocksTakeOutMoreNoiseOnRepeatedDetail) {
    const GreyFrame clean = Windows();
    for (std::uint32_t seed : {6u, 7u, 8u}) {
        GreyFrame alone = clean;
        AddNoise(alone, 20.0, seed);
        GreyFrame matched = alone, half = alone;
        DenoisePicture(alone, PictureLinesPerFrame, 1.0, 0.0, 0.0);
        DenoisePicture(matched, PictureLinesPerFrame, 1.0, 0.0, 1.0);
        DenoisePicture(half, PictureLinesPerFrame, 1.0, 0.0, 0.5);
        const double aloneError = RmsError(alone, clean, PictureLinesPerFrame);
        const double matchedError = RmsError(matched, clean, PictureLinesPerFrame);
        const double halfError = RmsError(half, clean, PictureLinesPerFrame);
        EXPECT_LT(matchedError, 0.8 * aloneError) << "seed " << seed << ", alone " << aloneError;
        EXPECT_LT(halfError, aloneError);
        EXPECT_GT(halfError, matchedError);
    }
    // A frame cut short matches within its own lines: from one block's rows (a single row of
    // blocks) to counts whose last row of blocks is off the step of the others: its lines
    // change and the rows past it stay as they are.
    for (int lines : {DenoiseBlock, 10, 13, 31, 58}) {
        GreyFrame g = clean;
        AddNoise(g, 20.0, 9);
        const GreyFrame noisy = g;
        DenoisePicture(g, lines, 1.0, 0.0, 1.0);
        EXPECT_NE(g, noisy) << lines << " lines";
        for (int r = lines; r < PictureLinesPerFrame; ++r)
            for (int c = 0; c < ColumnsPerLine; ++c)
                ASSERT_EQ(At(g, r, c), At(noisy, r, c)) << lines << " lines, row " << r;
    }
}

// The fit of the shrink reads the picture each point of each frequency's shrink makes alone and
// takes the denoised picture for their sum: with the matched pass in full the picture must be
// linear in the table (the groups' weights, for one, read the plain gains, never the shrink).
TEST(RobustPictureDenoiser, ThePictureIsLinearInTheShrink) {
    GreyFrame noisy = Windows();
    AddNoise(noisy, 8.0, 10);
    const ShrinkTable fitted = FittedShrink();
    ShrinkTable half = fitted, rest{};
    for (std::size_t p = 0; p < ShrinkPoints; ++p)
        for (std::size_t f = 0; f < half[p].size(); ++f)
            if ((f + p) % 2 == 0) {
                rest[p][f] = half[p][f];
                half[p][f] = 0.0f;
            }
    GreyFrame whole = noisy, a = noisy, b = noisy;
    DenoisePictureWith(whole, PictureLinesPerFrame, 1.0, 0.0, 1.0, fitted);
    DenoisePictureWith(a, PictureLinesPerFrame, 1.0, 0.0, 1.0, half);
    DenoisePictureWith(b, PictureLinesPerFrame, 1.0, 0.0, 1.0, rest);
    double worst = 0.0;
    for (int r = 0; r < PictureLinesPerFrame; ++r)
        for (int c = Left; c < ColumnsPerLine; ++c)
            worst = std::max(worst, std::abs(double{At(whole, r, c)} - At(a, r, c) - At(b, r, c)));
    EXPECT_LT(worst, 1e-3);
}

// Undoing the blur: vertical stripes of several widths, blurred along the lines as the
// discriminator and the picture filter blur them, with a little noise, come out nearer the
// sent picture with the fitted shrink than with the plain one, on every seed.
TEST(RobustPictureDenoiser, UndoesTheBlurAlongTheLines) {
    GreyFrame sent{};
    for (int r = 0; r < PictureLinesPerFrame; ++r)
        for (int c = Left; c < ColumnsPerLine; ++c) {
            const int width = c < 30 ? 2 : c < 55 ? 4 : 8;
            At(sent, r, c) = (c / width) % 2 == 0 ? 70.0f : 180.0f;
        }
    GreyFrame blurred = sent;
    constexpr std::array<float, 5> Blur = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    for (int r = 0; r < PictureLinesPerFrame; ++r)
        for (int c = Left; c < ColumnsPerLine; ++c) {
            float sum = 0.0f;
            for (int k = -2; k <= 2; ++k)
                sum += Blur[static_cast<std::size_t>(k + 2)] *
                       At(sent, r, std::clamp(c + k, Left, ColumnsPerLine - 1));
            At(blurred, r, c) = sum;
        }
    for (std::uint32_t seed : {11u, 12u, 13u}) {
        GreyFrame plain = blurred;
        AddNoise(plain, 4.0, seed);
        GreyFrame deblurred = plain;
        DenoisePicture(plain, PictureLinesPerFrame, 1.0, 0.0, 1.0, 0.0);
        DenoisePicture(deblurred, PictureLinesPerFrame, 1.0, 0.0, 1.0, 1.0);
        const double plainError = RmsError(plain, sent, PictureLinesPerFrame);
        const double deblurredError = RmsError(deblurred, sent, PictureLinesPerFrame);
        EXPECT_LT(deblurredError, 0.9 * plainError) << "seed " << seed << ", plain " << plainError;
    }
}

}  // namespace
}  // namespace nimbrel::robust

namespace nimbrel::channel {
namespace {

// 12 dB in the passband, the table's five pictures, 20 frames: the robust receiver's mean
// correlation clearly above the exact receiver's (0.968 against 0.910 on this seed; 0.965 with
// the groups' plain shrink, 0.959 with the denoiser's blocks alone, without the groups of alike
// blocks; 0.034 above it before the denoiser, with the smoother filter the ratio alone calls
// for).
TEST(RobustPictureDenoiser, LiftsThePictureAt12DbInThePassband) {
    Channel channel;
    channel.snrDb = 12;
    channel.noise = NoiseKind::Passband;
    constexpr std::array<PictureKind, 5> Pictures = {PictureKind::Structured, PictureKind::Portrait,
                                                     PictureKind::Landscape, PictureKind::Face,
                                                     PictureKind::Street};
    double robust = 0.0, exact = 0.0;
    for (PictureKind kind : Pictures) {
        const Transmission tx = Transmission::Still(MakePicture(kind), 20);
        robust += MeasureRobust(tx, channel).medianCorrelation / Pictures.size();
        exact += MeasureExact(tx, channel).medianCorrelation / Pictures.size();
    }
    EXPECT_GE(robust, exact + 0.053) << "robust " << robust << ", exact " << exact;
}

// A pale picture (the test pictures squeezed into the light greys, 215 +- a quarter of their
// contrast, as a photograph of a circuit board is) at 12 dB in the passband is not read sharper:
// its fine detail does not stand out of the noise, and the denoiser would take it for noise
// (0.827; read sharper about 0.76, and 0.801 before the denoiser).
TEST(RobustPictureDenoiser, KeepsPalePicturesSmoothAt12DbInThePassband) {
    Channel channel;
    channel.snrDb = 12;
    channel.noise = NoiseKind::Passband;
    constexpr std::array<PictureKind, 3> Pictures = {PictureKind::Structured, PictureKind::Face,
                                                     PictureKind::Street};
    double robust = 0.0;
    for (PictureKind kind : Pictures) {
        robust += MeasureRobust(Transmission::Still(MakePalePicture(kind), 20), channel)
                      .medianCorrelation /
                  Pictures.size();
    }
    EXPECT_GE(robust, 0.815) << robust;
}

}  // namespace
}  // namespace nimbrel::channel
