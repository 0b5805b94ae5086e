// Line timing; see line_timing.h.
#include "rx/robust/line_timing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rx/robust/front_end.h"
#include "tx/synthesiser.h"

namespace nimbrel::robust {

namespace {

constexpr int PulseSamples = 5;
constexpr double OffsetStep = 0.5;
// Change of the line period per slope step, in samples per line; over 100 lines one step moves the
// last pulse by about 2 samples against the first.
constexpr double SlopeStep = 0.02;
constexpr double BlackStep = 0.854;

}  // namespace

// Scores each pair of period correction and offset by the pulse likeness summed over the lines,
// and refines the best offset between grid points. The likeness is tabulated first, so that trying
// a slope only shifts and adds rows of the table.
LineFit FitLines(const SampleRing<float>& step, const LineSearch& search) {
    const double span = BlackStep - SyncStep;
    const auto likeness = [&](double position) {
        // 0 at the black step and 1 at the sync step, both moved by the tuning; the clamp keeps
        // one wild value from outweighing the other samples of a pulse.
        const double u = (BlackStep + search.tuning - step.At(position)) / span;
        return std::clamp(u, -1.0, 1.5);
    };
    // Both ends of the range count: a radius of 8 gives 33 offsets, from -8 to +8.
    const int offsets = static_cast<int>(2 * search.radius / OffsetStep) + 1;
    const int lines = std::clamp(search.lines, 1, PictureLinesPerFrame);
    // pulse[k][j]: the likeness summed over line k's pulse at offset j.
    std::vector<double> pulse(static_cast<std::size_t>(lines * offsets));
    const double scale = search.linePeriod / SamplesPerLine;
    for (int k = 0; k < lines; ++k) {
        const double start = search.frameStart + (k + 1) * search.linePeriod + DemodulatorDelay;
        for (int j = 0; j < offsets; ++j) {
            const double at = start - search.radius + j * OffsetStep;
            double sum = 0.0;
            for (int i = 0; i < PulseSamples; ++i)
                sum += likeness(at + i * scale);
            pulse[static_cast<std::size_t>(k * offsets + j)] = sum;
        }
    }

    const int slopes = static_cast<int>(search.maxSlope / SlopeStep);
    // Slopes turn about the middle line, so changing the slope leaves the mean offset alone.
    const double centre = (lines - 1) / 2.0;
    double best = -1e300;
    int bestSlope = 0, bestOffset = offsets / 2;
    std::vector<double> sums(static_cast<std::size_t>(offsets));
    std::vector<double> bestSums(static_cast<std::size_t>(offsets));
    for (int b = -slopes; b <= slopes; ++b) {
        const double slope = b * SlopeStep;
        std::fill(sums.begin(), sums.end(), 0.0);
        for (int k = 0; k < lines; ++k) {
            const double shift = slope * (k - centre) / OffsetStep;
            // Floor, not truncation, keeps f in 0 to 1 for negative shifts: -0.3 gives whole -1
            // and f 0.7.
            const double base = std::floor(shift);
            const int whole = static_cast<int>(base);
            const double f = shift - base;
            const double* row = pulse.data() + k * offsets;
            for (int j = 0; j < offsets; ++j) {
                // Shifts past the table's ends repeat its edge value.
                const int a = std::clamp(j + whole, 0, offsets - 1);
                const int c = std::clamp(j + whole + 1, 0, offsets - 1);
                sums[static_cast<std::size_t>(j)] += row[a] + f * (row[c] - row[a]);
            }
        }
        for (int j = 0; j < offsets; ++j) {
            if (sums[static_cast<std::size_t>(j)] > best) {
                best = sums[static_cast<std::size_t>(j)];
                bestSlope = b;
                bestOffset = j;
                bestSums = sums;
            }
        }
    }

    // Parabola through the best offset and its neighbours.
    double offset = -search.radius + bestOffset * OffsetStep;
    if (bestOffset > 0 && bestOffset + 1 < offsets) {
        const double l = bestSums[static_cast<std::size_t>(bestOffset - 1)];
        const double m = bestSums[static_cast<std::size_t>(bestOffset)];
        const double r = bestSums[static_cast<std::size_t>(bestOffset + 1)];
        const double d = l - 2 * m + r;
        // Only a downward curve has a peak: sums 2, 4, 3 give d = -3 and move the offset by a
        // sixth of a step.
        if (d < 0)
            offset += OffsetStep * std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
    }
    double mean = 0.0, square = 0.0;
    for (double s : bestSums) {
        mean += s;
        square += s * s;
    }
    mean /= offsets;
    // The floor keeps a flat row of sums from dividing by zero below.
    const double deviation = std::sqrt(std::max(square / offsets - mean * mean, 1e-12));

    LineFit fit;
    const double slope = bestSlope * SlopeStep;
    fit.linePeriod = search.linePeriod + slope;
    // Line k (1-based) starts at frameStart + k * period + offset + slope * (k - 1 - centre).
    fit.frameStart = search.frameStart + offset - slope * (1 + centre);
    fit.standout = (best - mean) / deviation;
    return fit;
}

}  // namespace nimbrel::robust
