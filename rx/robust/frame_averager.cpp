// Frame averager; see frame_averager.h.
#include "rx/robust/frame_averager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nimbrel::robust {

namespace {

// A block has changed when its mean square difference exceeds the typical one (the noise's) by
// this factor and this margin (in grey levels squared): for a still block the difference is
// noise, whose mean square over 16 values rarely reaches twice its expected value.
constexpr double ChangeFactor = 2.2;
constexpr double ChangeMargin = 150.0;
// How far the typical difference may rise above the noise of earlier frames, and how fast the
// noise estimate follows it.
constexpr double NoiseRise = 2.0;
constexpr double NoiseWeight = 0.25;

double Clamped(double v) {
    return std::clamp(v, 0.0, 255.0);
}

// Averaging keeps some room beyond the grey scale, so that the noise of a black or white part
// is not clipped on one side only and does not bias its average.
double Bounded(double v) {
    return std::clamp(v, -30.0, 285.0);
}

}  // namespace

void AverageFrame(FrameAverager& a, const GreyFrame& frame, int lines, int frames) {
    lines = std::clamp(lines, 0, PictureLinesPerFrame);
    const int rowBlocks = (lines + BlockSize - 1) / BlockSize;
    // Mean square difference per block, on clamped values so that noise spikes count once.
    std::array<double, BlockRows * BlockColumns> difference{};
    std::vector<double> sorted;
    for (int br = 0; br < rowBlocks; ++br) {
        for (int bc = 0; bc < BlockColumns; ++bc) {
            double sum = 0;
            int n = 0;
            for (int r = br * BlockSize; r < std::min((br + 1) * BlockSize, lines); ++r) {
                for (int c = std::max(bc * BlockSize, FirstPictureColumn); c < (bc + 1) * BlockSize;
                     ++c) {
                    const int i = r * ColumnsPerLine + c;
                    const double d = Clamped(frame[i]) - Clamped(a.average[i]);
                    sum += d * d;
                    ++n;
                }
            }
            difference[br * BlockColumns + bc] = sum / n;
            if (a.count[br * BlockColumns + bc] > 0)
                sorted.push_back(sum / n);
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
    const int limit = std::max(frames, 1);
    for (int br = 0; br < rowBlocks; ++br) {
        for (int bc = 0; bc < BlockColumns; ++bc) {
            int& count = a.count[br * BlockColumns + bc];
            const bool changed =
                difference[br * BlockColumns + bc] > ChangeFactor * typical + ChangeMargin;
            count = (limit == 1 || changed) ? 1 : std::min(count + 1, limit);
            const double weight = 1.0 / count;
            for (int r = br * BlockSize; r < std::min((br + 1) * BlockSize, lines); ++r) {
                for (int c = bc * BlockSize; c < (bc + 1) * BlockSize; ++c) {
                    const int i = r * ColumnsPerLine + c;
                    const double v = Bounded(frame[i]);
                    a.average[i] = static_cast<float>(a.average[i] + weight * (v - a.average[i]));
                }
            }
        }
    }
}

void DrawPicture(const FrameAverager& a, Picture& picture) {
    picture.fill(0);
    for (int r = 0; r < PictureLinesPerFrame; ++r) {
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
            const auto grey =
                static_cast<std::uint8_t>(std::lround(Clamped(a.average[r * ColumnsPerLine + c])));
            for (int y = 2 * r; y < 2 * r + 2; ++y) {
                std::uint8_t* p = picture.data() + y * RxPictureStride + 2 * c * 3;
                std::fill(p, p + 6, grey);
            }
        }
    }
}

}  // namespace nimbrel::robust
