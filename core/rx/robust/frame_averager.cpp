// SPDX-License-Identifier: GPL-3.0-or-later
// Frame averager; see frame_averager.h.
#include "core/rx/robust/frame_averager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nimbrel::robust {

namespace {

// A block has changed when its mean square difference exceeds what its noise gives by this
// factor and this margin (in grey levels squared). The picture filters smooth across columns
// and lines, so the noise of a block's 16 values is that of only a few independent ones, and
// its mean square often reaches twice or three times its expected value in a still block. In
// that test each value's square counts at most ChangeCap times the noise's and CapMargin, so
// that the few large errors of a discriminator near its threshold do not pass for a change; a
// change that lies in a few values alone passes when the block's whole mean square is
// WholeChangeFactor times the noise's.
constexpr double ChangeFactor = 4.4;
constexpr double ChangeMargin = 300.0;
constexpr double ChangeCap = 4.0;
constexpr double CapMargin = 150.0;
constexpr double WholeChangeFactor = 8.0;
// How far the typical difference may rise above the noise of earlier frames, and how fast the
// noise estimate follows it. When the whole scene changes the median is the change, so the
// rise is kept small.
constexpr double NoiseRise = 1.2;
constexpr double NoiseWeight = 0.25;
// A block's own noise is learnt over about 8 still frames, and kept within these factors of
// the typical noise.
constexpr double BlockNoiseWeight = 0.125;
constexpr double BlockNoiseLow = 0.5;
constexpr double BlockNoiseHigh = 4.0;

double Clamped(double v) {
    return std::clamp(v, 0.0, 255.0);
}

// The nearest grey level of a value within 0-255, halves rounded up, as std::lround rounds them
// but without its library call for every pixel: the value less its whole part is exact. A value
// that is not a number is black.
std::uint8_t GreyLevel(double v) {
    if (!(v >= 0.0))
        return 0;
    const int whole = static_cast<int>(v);
    return static_cast<std::uint8_t>(whole + (v - whole >= 0.5 ? 1 : 0));
}

// Averaging keeps some room beyond the grey scale, so that the noise of a black or white part
// is not clipped on one side only and does not bias its average.
double Bounded(double v) {
    return std::clamp(v, -30.0, 285.0);
}

}  // namespace

void AverageFrame(FrameAverager& a, const GreyFrame& frame, int lines, int frames,
                  const GreyFrame* sharp) {
    lines = std::clamp(lines, 0, PictureLinesPerFrame);
    const int rowBlocks = (lines + BlockSize - 1) / BlockSize;
    a.withSharp = sharp != nullptr;
    if (frames <= 1) {
        // No averaging: the new frame alone, and nothing to compare it with.
        for (int i = 0; i < lines * ColumnsPerLine; ++i) {
            a.average[i] = static_cast<float>(Bounded(frame[i]));
            if (sharp)
                a.sharp[i] = static_cast<float>(Bounded((*sharp)[i]));
        }
        std::fill(a.count.begin(), a.count.begin() + rowBlocks * BlockColumns, 1);
        std::fill(a.blockNoise.begin(), a.blockNoise.begin() + rowBlocks * BlockColumns, 0.0);
        return;
    }
    // Mean square difference of a block, on clamped values so that noise spikes count once, each
    // value's square at most cap.
    const auto blockDifference = [&](int br, int bc, double cap) {
        double sum = 0;
        int n = 0;
        for (int r = br * BlockSize; r < std::min((br + 1) * BlockSize, lines); ++r) {
            for (int c = std::max(bc * BlockSize, FirstPictureColumn); c < (bc + 1) * BlockSize;
                 ++c) {
                const int i = r * ColumnsPerLine + c;
                const double d = Clamped(frame[i]) - Clamped(a.average[i]);
                sum += std::min(d * d, cap);
                ++n;
            }
        }
        return sum / n;
    };
    std::array<double, BlockRows * BlockColumns> difference{};
    std::vector<double> sorted;
    for (int br = 0; br < rowBlocks; ++br) {
        for (int bc = 0; bc < BlockColumns; ++bc) {
            const int b = br * BlockColumns + bc;
            difference[b] = blockDifference(br, bc, HUGE_VAL);
            if (a.count[b] > 0)
                sorted.push_back(difference[b]);
        }
    }
    // The typical difference is the noise: the median over the blocks, but never far above the
    // noise of earlier frames, since when the whole scene changes the median is the change.
    double typical = 0.0;
    if (!sorted.empty()) {
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        typical = sorted[sorted.size() / 2];
        if (a.noise > 0.0)
            typical = std::min(typical, NoiseRise * a.noise);
        a.noise = a.noise > 0.0 ? a.noise + NoiseWeight * (typical - a.noise) : typical;
    }
    for (int br = 0; br < rowBlocks; ++br) {
        for (int bc = 0; bc < BlockColumns; ++bc) {
            const int b = br * BlockColumns + bc;
            int& count = a.count[b];
            double& own = a.blockNoise[b];
            // What a still block's difference should be: its noise, in the new frame and in the
            // average of count frames.
            const double spread = count > 0 ? 1.0 + 1.0 / count : 1.0;
            const double expected = own > 0.0 ? std::clamp(own * spread, BlockNoiseLow * typical,
                                                           BlockNoiseHigh * typical)
                                              : typical;
            const bool changed = blockDifference(br, bc, ChangeCap * (expected + CapMargin)) >
                                     ChangeFactor * expected + ChangeMargin ||
                                 difference[b] > WholeChangeFactor * expected + ChangeMargin;
            // A block that has changed shows something else, whose noise is learnt anew.
            if (changed || count == 0)
                own = 0.0;
            else if (own > 0.0)
                own += BlockNoiseWeight * (difference[b] / spread - own);
            else
                own = difference[b] / spread;
            count = changed ? 1 : std::min(count + 1, frames);
            const double weight = 1.0 / count;
            for (int r = br * BlockSize; r < std::min((br + 1) * BlockSize, lines); ++r) {
                for (int c = bc * BlockSize; c < (bc + 1) * BlockSize; ++c) {
                    const int i = r * ColumnsPerLine + c;
                    const double v = Bounded(frame[i]);
                    a.average[i] = static_cast<float>(a.average[i] + weight * (v - a.average[i]));
                    if (sharp) {
                        const double u = Bounded((*sharp)[i]);
                        a.sharp[i] = static_cast<float>(a.sharp[i] + weight * (u - a.sharp[i]));
                    }
                }
            }
        }
    }
}

void DrawPicture(const FrameAverager& a, Picture& picture) {
    picture.fill(0);
    // A block of few frames shows the smoother average; the sharper one takes over as the
    // block's count grows towards the most it averages, and its noise falls.
    const int most = *std::max_element(a.count.begin(), a.count.end());
    for (int r = 0; r < PictureLinesPerFrame; ++r) {
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
            const int i = r * ColumnsPerLine + c;
            double v = a.average[i];
            if (a.withSharp && most > 1) {
                const int n = a.count[(r / BlockSize) * BlockColumns + c / BlockSize];
                const double w = static_cast<double>(n - 1) / (most - 1);
                v += w * (a.sharp[i] - v);
            }
            const std::uint8_t grey = GreyLevel(Clamped(v));
            for (int y = 2 * r; y < 2 * r + 2; ++y) {
                std::uint8_t* p = picture.data() + y * RxPictureStride + 2 * c * 3;
                std::fill(p, p + 6, grey);
            }
        }
    }
}

}  // namespace nimbrel::robust
