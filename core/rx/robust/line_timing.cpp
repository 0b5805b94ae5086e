// SPDX-License-Identifier: GPL-3.0-or-later
// Line timing; see line_timing.h.
#include "core/rx/robust/line_timing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/rx/robust/front_end.h"
#include "core/simd_dispatch.h"
#include "core/tx/synthesiser.h"

namespace nimbrel::robust {

namespace {

constexpr int PulseSamples = 5;

constexpr double OffsetStep = 0.25;
constexpr double SlopeStep = 0.02;
constexpr double FarOffset = 4.0;  // samples from the best offset
// Following the paths within a frame: lines taken together, how much more their pulses must
// stand out on another path than where the frame's fit puts them, and how far (samples) that
// path must lie from the fit to count as another.
constexpr int PathRunLines = 4;
constexpr double PathRunGain = 1.5;
constexpr double PathApart = 4.0;
// A path's pulses are weighed against the samples PulseBackground before them, the end of the
// line before. Where two paths overlap, a pulse of one path reads less sync-like where the
// other path's picture beside it is bright; but the end of the line before is the same picture
// for both paths, and taking it off leaves what the pulse itself adds, which tells the stronger
// path whatever the picture. Without it, a path whose own picture starts bright looked the
// weaker one while its picture was the one shown.
constexpr double PulseBackground = 8.0;

// How like the sync tone the step at position is: 1 at the sync tone, 0 at black, below 0 for
// brighter tones, clamped.
double Likeness(const SampleRing<float>& step, double tuning, double position) {
    const double u = (BlackStep + tuning - step.At(position)) / (BlackStep - SyncStep);
    return std::clamp(u, -1.0, 1.5);
}

// The vector helpers are inlined, so how vectors are passed between functions never matters.
#pragma GCC diagnostic ignored "-Wpsabi"
using V4d = Doubles4;

// A run of likenesses on the offset grid, the same operations as Likeness at each position:
// out[j] for position start + j * OffsetStep + shift (shift >= 0), from a stretch of the steps
// (see CopyStretch) that starts at origin, at or below start. count is a multiple of 4.
[[gnu::always_inline]] inline void LikenessRunBody(const float* stretch, double origin, double top,
                                                   double start, double shift, std::size_t count,
                                                   double* out) {
    for (std::size_t j = 0; j < count; j += 4) {
        const double g = static_cast<double>(j);
        const V4d grid = {g, g + 1.0, g + 2.0, g + 3.0};
        const V4d position = (start + grid * OffsetStep) + shift;
        V4d step;
        StretchAtNear(stretch, origin, position, step);
        const V4d u = (top - step) / (BlackStep - SyncStep);
        V4d v = u < -1.0 ? -1.0 : u;
        v = 1.5 < u ? 1.5 : v;
        std::memcpy(out + j, &v, sizeof v);
    }
}
constexpr auto LikenessRunKernel = Kernel<LikenessRunBody>::Run;

[[gnu::always_inline]] inline V4d Load4(const double* p) {
    V4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A line's pulse sums on the grid: out[j] = the sum over the pulse samples i, in order, of
// weights[i] * runs[i * lag + j], for j < count (a multiple of 4).
[[gnu::always_inline]] inline void PulseSumsBody(const double* runs, std::size_t lag,
                                                 const double* weights, std::size_t count,
                                                 double* out) {
    for (std::size_t j = 0; j < count; j += 4) {
        V4d sum = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t i = 0; i < PulseSamples; ++i)
            sum += weights[i] * Load4(runs + i * lag + j);
        std::memcpy(out + j, &sum, sizeof sum);
    }
}
constexpr auto PulseSums = Kernel<PulseSumsBody>::Run;

// A line's pulse sums shifted by a fraction f of a grid step, added to sums: sums[j] +=
// row[j] + f * (row[j + 1] - row[j]) for j < count (a multiple of 4).
[[gnu::always_inline]] inline void AddShiftedBody(const double* row, double f, std::size_t count,
                                                  double* sums) {
    for (std::size_t j = 0; j < count; j += 4) {
        const V4d r = Load4(row + j);
        const V4d v = Load4(sums + j) + (r + f * (Load4(row + j + 1) - r));
        std::memcpy(sums + j, &v, sizeof v);
    }
}
constexpr auto AddShifted = Kernel<AddShiftedBody>::Run;

// The likeness at positions start + j * OffsetStep + shift for j < count (shift >= 0 and below
// reach samples), into out, which has room for count rounded up to a multiple of 4.
void LikenessRun(const SampleRing<float>& step, double tuning, double start, double shift,
                 double reach, std::size_t count, double* out, std::vector<float>& stretch) {
    const std::size_t padded = (count + 3) / 4 * 4;
    const double origin =
        CopyStretch(step, start, start + static_cast<double>(padded) * OffsetStep + reach, stretch);
    LikenessRunKernel(stretch.data(), origin, BlackStep + tuning, start, shift, padded, out);
}

}  // namespace

LineFit FitLines(const SampleRing<float>& step, const LineSearch& search) {
    const int lines = std::clamp(search.lines, 1, PictureLinesPerFrame);
    const std::array<double, PulseSamples> weights = {search.edgeWeight, 1.0, 1.0, 1.0,
                                                      search.edgeWeight};
    const double weight = 3.0 + 2.0 * search.edgeWeight;  // their sum
    const double centre = (lines - 1) / 2.0;
    const int slopes = static_cast<int>(search.maxSlope / SlopeStep + 1e-9);
    // Offsets searched, and the wider span of per-line offsets that the slopes reach.
    const int offsets = static_cast<int>(2 * search.radius / OffsetStep) + 1;
    const int reach = static_cast<int>(std::ceil(slopes * SlopeStep * centre / OffsetStep)) + 1;
    const int span = offsets + 2 * reach;
    // pulse[k][j]: the likeness summed over line k's pulse at offset -radius + (j - reach) / 2,
    // rows of stride values, and a row's room past the last: the shifted sums read whole groups
    // of four from up to 2 * reach values into a row, the last group one value beyond.
    const std::size_t stride = (static_cast<std::size_t>(span) + 3) / 4 * 4;
    // Every value is written before it is read (but the room past the last row): left
    // uninitialised, as zeroing them costs as much as a small search.
    const std::size_t rows = static_cast<std::size_t>(lines) * stride;
    const std::size_t pulseSize = rows + stride + 4;
    const std::unique_ptr<double[]> pulse(new double[pulseSize]);
    std::fill(pulse.get() + rows, pulse.get() + pulseSize, 0.0);
    const double scale = search.linePeriod / SamplesPerLine;
    // The likeness of a line taken once on the offset grid gives every pulse sum of that line,
    // whose samples lie a whole number of grid steps apart once the line period is known: a
    // sample apart to within the sender's clock difference, a hundredth of a sample at most.
    // Otherwise each pulse sample has a run of its own.
    constexpr std::size_t PerSample = static_cast<std::size_t>(1.0 / OffsetStep);
    const std::size_t runLength = stride + (search.profile ? PerSample * (PulseSamples - 1) : 0);
    const std::unique_ptr<double[]> runs(
        new double[runLength * (search.profile ? 1 : PulseSamples)]);
    std::vector<float> stretch;
    for (int k = 0; k < lines; ++k) {
        const double start = search.frameStart + (k + 1) * search.linePeriod + search.delay -
                             search.radius - reach * OffsetStep;
        if (search.profile) {
            LikenessRun(step, search.tuning, start, 0.0, 0.0, runLength, runs.get(), stretch);
        } else {
            for (int i = 0; i < PulseSamples; ++i)
                LikenessRun(step, search.tuning, start, i * scale, PulseSamples * scale, runLength,
                            runs.get() + static_cast<std::size_t>(i) * runLength, stretch);
        }
        PulseSums(runs.get(), search.profile ? PerSample : runLength, weights.data(), stride,
                  pulse.get() + static_cast<std::size_t>(k) * stride);
    }

    double best = -1e300;
    int bestSlope = 0, bestOffset = offsets / 2;
    std::vector<double> sums(stride);
    std::vector<double> bestSums(static_cast<std::size_t>(offsets));
    for (int b = -slopes; b <= slopes; ++b) {
        const double slope = b * SlopeStep;
        std::fill(sums.begin(), sums.end(), 0.0);
        for (int k = 0; k < lines; ++k) {
            const double shift = slope * (k - centre) / OffsetStep;
            const double base = std::floor(shift);
            const int whole = static_cast<int>(base) + reach;
            const double f = shift - base;
            AddShifted(pulse.get() + static_cast<std::size_t>(k) * stride + whole, f, stride,
                       sums.data());
        }
        // The first of the highest sums, if higher than those of the slopes before.
        int top = 0;
        for (int j = 1; j < offsets; ++j)
            if (sums[static_cast<std::size_t>(j)] > sums[static_cast<std::size_t>(top)])
                top = j;
        if (sums[static_cast<std::size_t>(top)] > best) {
            best = sums[static_cast<std::size_t>(top)];
            bestSlope = b;
            bestOffset = top;
            bestSums.assign(sums.begin(), sums.begin() + offsets);
        }
    }

    // Parabola through the best offset and its neighbours.
    double offset = -search.radius + bestOffset * OffsetStep;
    if (bestOffset > 0 && bestOffset + 1 < offsets) {
        const double l = bestSums[static_cast<std::size_t>(bestOffset - 1)];
        const double m = bestSums[static_cast<std::size_t>(bestOffset)];
        const double r = bestSums[static_cast<std::size_t>(bestOffset + 1)];
        const double d = l - 2 * m + r;
        if (d < 0)
            offset += OffsetStep * std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
    }
    // The sums away from the best offset (beyond the pulse's own width) show what no pulse gives.
    double farSum = 0.0;
    int far = 0;
    for (int j = 0; j < offsets; ++j) {
        if (std::abs(j - bestOffset) * OffsetStep >= FarOffset) {
            farSum += bestSums[static_cast<std::size_t>(j)];
            ++far;
        }
    }
    const double contrast = far > 0 ? (best - farSum / far) / (weight * lines) : 0.0;

    LineFit fit;
    if (search.profile && slopes == 0) {
        double mean = 0.0;
        for (double v : bestSums)
            mean += v;
        mean /= offsets;
        fit.profile.middleStart =
            search.frameStart - search.radius + (1 + centre) * search.linePeriod;
        fit.profile.step = OffsetStep;
        fit.profile.values.resize(static_cast<std::size_t>(offsets));
        for (int j = 0; j < offsets; ++j)
            fit.profile.values[static_cast<std::size_t>(j)] = static_cast<float>(
                (bestSums[static_cast<std::size_t>(j)] - mean) / (weight * lines));
    }
    const double slope = bestSlope * SlopeStep;
    fit.linePeriod = search.linePeriod + slope;
    // Line k (1-based) starts at frameStart + k * period + offset + slope * (k - 1 - centre).
    fit.frameStart = search.frameStart + offset - slope * (1 + centre);
    fit.contrast = contrast;
    fit.middleLine = 1 + centre;
    fit.middleStart = fit.frameStart + fit.middleLine * fit.linePeriod;
    return fit;
}

double PulseSum(const SampleRing<float>& step, const LineSearch& search, double frameStart,
                double linePeriod, int first, int last) {
    const std::array<double, PulseSamples> weights = {search.edgeWeight, 1.0, 1.0, 1.0,
                                                      search.edgeWeight};
    double sum = 0.0;
    for (int k = first; k <= last; ++k) {
        const double at = frameStart + k * linePeriod + search.delay;
        for (int i = 0; i < PulseSamples; ++i)
            sum += weights[static_cast<std::size_t>(i)] * Likeness(step, search.tuning, at + i);
    }
    return sum;
}

void FollowPaths(const SampleRing<float>& step, const LineSearch& search,
                 const std::vector<double>& paths, int lines, LineFit& fit) {
    // The pulses of lines first to last with the frame starting at start, less the samples
    // just before them (see PulseBackground).
    const auto pulses = [&](double start, int first, int last) {
        return PulseSum(step, search, start, fit.linePeriod, first, last) -
               PulseSum(step, search, start - PulseBackground, fit.linePeriod, first, last);
    };
    fit.pathOffsets.clear();
    lines = std::clamp(lines, 0, PictureLinesPerFrame);
    for (int first = 1; first <= lines; first += PathRunLines) {
        const int last = std::min(first + PathRunLines - 1, lines);
        const double own = pulses(fit.frameStart, first, last);
        double best = own, offset = 0.0;
        for (double path : paths) {
            if (std::abs(path - fit.frameStart) < PathApart)
                continue;
            const double sum = pulses(path, first, last);
            if (sum > PathRunGain * std::max(own, 0.0) && sum > best) {
                best = sum;
                offset = path - fit.frameStart;
            }
        }
        if (offset != 0.0) {
            fit.pathOffsets.resize(static_cast<std::size_t>(lines), 0.0);
            for (int k = first; k <= last; ++k)
                fit.pathOffsets[static_cast<std::size_t>(k - 1)] = offset;
        }
    }
}

}  // namespace nimbrel::robust
