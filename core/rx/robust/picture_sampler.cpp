// SPDX-License-Identifier: GPL-3.0-or-later
// Picture sampler; see picture_sampler.h.
#include "core/rx/robust/picture_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/simd_dispatch.h"

namespace nimbrel::robust {

namespace {

// The bank (BankFilters), from the weakest signal's filter up, against the signal-to-noise
// ratio of the noise the picture is read with (measured on the bursts in the timing
// discriminator's band), its first filters again for noise that is not confined to an SSB
// receiver's passband (WideNoiseFilters), and its last ones from SsbFromFilter on again for a
// signal through an SSB receiver's filter (SsbFilters).
#include "core/rx/robust/picture_filter_bank.inc"
constexpr std::size_t BankSize = std::size(BankFilters);
constexpr std::size_t WideNoiseSize = std::size(WideNoiseFilters);
static_assert(SsbFromFilter + std::size(SsbFilters) == BankSize);

const PictureFilter& Bank(std::size_t index) {
    return BankFilters[index];
}

}  // namespace

int PictureFilterForSnr(double snrDb, int current) {
    for (int i = static_cast<int>(BankSize) - 1; i > 0; --i) {
        // Keep the current filter unless the ratio is a decibel clear of its range.
        const double margin = current < 0 ? 0.0 : i == current ? -1.0 : i > current ? 1.0 : 0.0;
        if (snrDb >= Bank(static_cast<std::size_t>(i)).fromSnrDb + margin)
            return i;
    }
    return 0;
}

const PictureFilter& PictureFilterAt(int index, bool wideNoise, bool ssbFiltered) {
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(BankSize) - 1));
    if (wideNoise && i < WideNoiseSize)
        return WideNoiseFilters[i];
    if (ssbFiltered && i >= SsbFromFilter)
        return SsbFilters[i - SsbFromFilter];
    return Bank(i);
}

double GreySpread(const GreyFrame& grey, int lines) {
    double sum = 0.0, squares = 0.0;
    int n = 0;
    for (int r = 0; r < std::min(lines, PictureLinesPerFrame); ++r) {
        for (int c = FirstPictureColumn + 2; c < ColumnsPerLine - 2; ++c, ++n) {
            const double v = grey[static_cast<std::size_t>(r * ColumnsPerLine + c)];
            sum += v;
            squares += v * v;
        }
    }
    if (n == 0)
        return 0.0;
    const double mean = sum / n;
    return std::sqrt(std::max(squares / n - mean * mean, 0.0));
}

double ContrastDb(double spread) {
    return 20.0 * std::log10(std::max(spread, 1e-3) / TrainingSpread);
}

namespace {

// The vector helpers are inlined, so how vectors are passed between functions never matters.
#pragma GCC diagnostic ignored "-Wpsabi"
using V4f = float __attribute__((vector_size(16)));

[[gnu::always_inline]] inline V4f Load(const float* p) {
    V4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void Store(float* p, V4f v) {
    std::memcpy(p, &v, sizeof v);
}

// Whether the filter reads the narrow discriminator's steps at all.
bool ReadsNarrow(const PictureFilter& filter) {
    for (const auto& parts : filter.taps)
        for (double t : parts[PictureFilterParts - 1])
            if (t != 0.0)
                return true;
    return false;
}

// The shared filter's part p over one line of width samples (a multiple of 8): eight samples
// side by side, each sample's sum over the taps in order.
using V8f = float __attribute__((vector_size(32)));
[[gnu::always_inline]] inline void FilterLineBody(const float* line, const PictureFilterTaps& taps,
                                                  int width, float* out) {
    for (int i = 0; i < width; i += 8) {
        V8f v;
        std::memcpy(&v, line + i, sizeof v);
        V8f sum = v * static_cast<float>(taps[0]);
        for (std::size_t k = 1; k < taps.size(); ++k) {
            std::memcpy(&v, line + i + k, sizeof v);
            sum += v * static_cast<float>(taps[k]);
        }
        std::memcpy(out + i, &sum, sizeof sum);
    }
}
constexpr auto FilterLine = Kernel<FilterLineBody>::Run;

// The steps along a line as At reads them, narrowed to single precision: out[j] at position
// start + (first + j) * scale for j < count (a multiple of 4), from a stretch of the ring (see
// CopyStretch) that starts at origin, at or below the first position.
[[gnu::always_inline]] inline void ReadLineBody(const float* stretch, double origin, double start,
                                                int first, double scale, int count, float* out) {
    for (int j = 0; j < count; j += 4) {
        const double g = first + j;
        const Doubles4 grid = {g, g + 1.0, g + 2.0, g + 3.0};
        Doubles4 v;
        StretchAt(stretch, origin, start + grid * scale, v);
        Store(out + j, __builtin_convertvector(v, V4f));
    }
}
constexpr auto ReadLineKernel = Kernel<ReadLineBody>::Run;

void ReadLine(const SampleRing<float>& ring, double start, int first, double scale, int count,
              std::vector<float>& stretch, float* out) {
    const double origin =
        CopyStretch(ring, start + first * scale, start + (first + count) * scale, stretch);
    ReadLineKernel(stretch.data(), origin, start, first, scale, count, out);
}

// A column beside the pulses, through its own taps, for rows 0 .. lines - 1: the sum over its
// samples i (0 .. samples - 1) and the parts d of taps[d][k] times the steps at sample i + k of
// the lines d above and below it (the line itself for d = 0), and then of narrowTaps[k] (when
// given) times the narrow discriminator's, each row's sum in that order. The steps are laid out
// by sample, each sample's rows side by side: across[j * height + Pad + r] for row r (rows from
// -Pad on, the edge lines again beyond the first and last), narrowAcross[j * rowGroups + r].
// Four rows' sums run side by side: one row's sum waits for each of its terms in turn, the
// rows' sums not for each other.
constexpr int EdgeReach = PictureFilterReach;
constexpr int EdgeTaps = 2 * EdgeReach + 1;
constexpr int EdgeParts = 1 + PictureFilterRows;
constexpr int Pad = PictureFilterRows;
[[gnu::always_inline]] inline void EdgeColumnBody(const double* across, int height,
                                                  const double* narrowAcross, int rowGroups,
                                                  const PictureFilterTaps* taps,
                                                  const PictureFilterTaps* narrowTaps, int samples,
                                                  int lines, double* sums) {
    for (int r0 = 0; r0 < lines; r0 += 4) {
        Doubles4 sum = {0.0, 0.0, 0.0, 0.0};
        Doubles4 value, other;
        for (int i = 0; i < samples; ++i) {
            for (int d = 0; d < EdgeParts; ++d) {
                const PictureFilterTaps& t = taps[d];
                for (int k = 0; k < EdgeTaps; ++k) {
                    const double* at = across + (i + k) * height + Pad + r0;
                    std::memcpy(&value, at - d, sizeof value);
                    if (d != 0) {
                        std::memcpy(&other, at + d, sizeof other);
                        value += other;
                    }
                    sum += t[static_cast<std::size_t>(k)] * value;
                }
            }
            if (narrowTaps != nullptr) {
                for (int k = 0; k < EdgeTaps; ++k) {
                    std::memcpy(&value, narrowAcross + (i + k) * rowGroups + r0, sizeof value);
                    sum += (*narrowTaps)[static_cast<std::size_t>(k)] * value;
                }
            }
        }
        std::memcpy(sums + r0, &sum, sizeof sum);
    }
}
constexpr auto EdgeColumn = Kernel<EdgeColumnBody>::Run;

// The samples in each column (1 before the first picture column, whose sums are not used).
constexpr std::array<double, ColumnsPerLine> ColumnSamples = [] {
    std::array<double, ColumnsPerLine> n{};
    for (int c = 0; c < ColumnsPerLine; ++c)
        n[static_cast<std::size_t>(c)] =
            c < FirstPictureColumn
                ? 1.0
                : TxColumnGrid.firstSample[c + 1] - TxColumnGrid.firstSample[c];
    return n;
}();
static_assert(ColumnsPerLine % 4 == 0, "whole groups of four columns");

// The grey of each column of rows whole rows from the sums of its samples' steps (row-major,
// ColumnsPerLine a row), four columns at a time: its three divisions are the bulk of the
// picture's reading when taken one column after another.
[[gnu::always_inline]] inline void GreyOfSumsBody(const double* sums, int rows, double tuning,
                                                  double offset, double gain, float* grey) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < ColumnsPerLine; c += 4) {
            Doubles4 sum, samples;
            std::memcpy(&sum, sums + r * ColumnsPerLine + c, sizeof sum);
            std::memcpy(&samples, ColumnSamples.data() + c, sizeof samples);
            const Doubles4 level = ((sum / samples - tuning) - BlackStep) / GreyStepPerLevel;
            Store(grey + r * ColumnsPerLine + c,
                  __builtin_convertvector((level - offset) / gain, V4f));
        }
    }
}
constexpr auto GreyOfSums = Kernel<GreyOfSumsBody>::Run;

void SampleRows(const SampleRing<float>& step, const SampleRing<float>& narrowStep,
                const LineFit& fit, double tuning, int lines, const PictureFilter& filter,
                const PictureFilter& greyScale, GreyFrame& grey) {
    constexpr int Reach = PictureFilterReach;
    constexpr int Taps = 2 * Reach + 1;
    constexpr int Parts = 1 + PictureFilterRows;  // those on the timing discriminator's lines
    constexpr int Narrow = PictureFilterParts - 1;
    // Positions along a line: from the first picture column's first sample less the reach to
    // the last sample plus the reach. An offset k is taken as k of the sender's samples, as the
    // columns are (k more or less of ours differs by far less than a hundredth of a sample).
    constexpr int First = TxColumnGrid.firstSample[FirstPictureColumn];
    constexpr int Width = (SamplesPerLine - First + 3) / 4 * 4;  // in whole groups of four
    constexpr int Span = Width + 2 * Reach;
    static_assert(Width % 8 == 0 && Span % 4 == 0, "whole groups for the vector kernels");
    lines = std::min(lines, PictureLinesPerFrame);
    if (lines <= 0)
        return;
    const double scale = fit.linePeriod / SamplesPerLine;
    // Each line's steps, and through each part of the columns' shared filter (single
    // precision); the narrow discriminator's only where the filter reads them.
    const bool narrow = ReadsNarrow(filter);
    std::vector<float> steps(static_cast<std::size_t>(lines * Span));
    std::vector<float> parts(static_cast<std::size_t>(lines * Parts * Width));
    std::vector<float> narrowSteps(narrow ? static_cast<std::size_t>(lines * Span) : 0);
    std::vector<float> narrowParts(narrow ? static_cast<std::size_t>(lines * Width) : 0);
    const auto& shared = filter.taps[0];
    std::vector<float> stretch;
    for (int r = 0; r < lines; ++r) {
        const double start = LineStart(fit, r + 1) + PictureDelay;
        float* line = steps.data() + r * Span;
        ReadLine(step, start, First - Reach, scale, Span, stretch, line);
        for (int p = 0; p < Parts; ++p)
            FilterLine(line, shared[static_cast<std::size_t>(p)], Width,
                       parts.data() + (r * Parts + p) * Width);
        if (!narrow)
            continue;
        float* n = narrowSteps.data() + r * Span;
        const double narrowStart = start - PictureDelay + NarrowPictureDelay;
        ReadLine(narrowStep, narrowStart, First - Reach, scale, Span, stretch, n);
        FilterLine(n, shared[Narrow], Width, narrowParts.data() + r * Width);
    }
    // A line beyond the frame's first or last is the edge line again.
    const auto edge = [&](int r) { return std::clamp(r, 0, lines - 1); };
    const auto part = [&](int r, int p) { return parts.data() + (edge(r) * Parts + p) * Width; };
    const auto line = [&](int r) { return steps.data() + edge(r) * Span; };
    std::array<float, Width> combined{};
    // Each column's sum of its samples' steps, row by row (none before the first picture column).
    std::vector<double> columnSums(static_cast<std::size_t>(lines * ColumnsPerLine), 0.0);
    for (int r = 0; r < lines; ++r) {
        // The shared filter's sum over the lines, at every sample of this row.
        for (int i = 0; i < Width; i += 4) {
            V4f sum = Load(part(r, 0) + i);
            for (int d = 1; d < Parts; ++d)
                sum += Load(part(r - d, d) + i) + Load(part(r + d, d) + i);
            if (narrow)
                sum += Load(narrowParts.data() + r * Width + i);
            Store(combined.data() + i, sum);
        }
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
            const int a = TxColumnGrid.firstSample[c] - First;
            const int b = TxColumnGrid.firstSample[c + 1] - First;
            if (PictureColumnClass(c) != 0)
                continue;  // below, with the other rows
            double sum = 0.0;
            for (int i = a; i < b; ++i)
                sum += combined[static_cast<std::size_t>(i)];
            columnSums[static_cast<std::size_t>(r * ColumnsPerLine + c)] = sum;
        }
    }
    // The columns beside the pulses, each through its own taps (EdgeColumn).
    const int rowGroups = (lines + 3) / 4 * 4;
    const int height = rowGroups + 2 * Pad;
    std::vector<double> across, narrowAcross, sums(static_cast<std::size_t>(rowGroups));
    for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
        const int type = PictureColumnClass(c);
        if (type == 0)
            continue;
        const int a = TxColumnGrid.firstSample[c] - First;
        const int b = TxColumnGrid.firstSample[c + 1] - First;
        const int length = b - a + Taps - 1;
        across.resize(static_cast<std::size_t>(length * height));
        for (int q = 0; q < height; ++q) {
            const float* from = line(q - Pad) + a;
            for (int j = 0; j < length; ++j)
                across[static_cast<std::size_t>(j * height + q)] = from[j];
        }
        if (narrow) {
            narrowAcross.resize(static_cast<std::size_t>(length * rowGroups));
            for (int q = 0; q < rowGroups; ++q) {
                const float* from = narrowSteps.data() + std::min(q, lines - 1) * Span + a;
                for (int j = 0; j < length; ++j)
                    narrowAcross[static_cast<std::size_t>(j * rowGroups + q)] = from[j];
            }
        }
        const auto& taps = filter.taps[static_cast<std::size_t>(type)];
        EdgeColumn(across.data(), height, narrowAcross.data(), rowGroups, taps.data(),
                   narrow ? &taps[Narrow] : nullptr, b - a, lines, sums.data());
        for (int r = 0; r < lines; ++r)
            columnSums[static_cast<std::size_t>(r * ColumnsPerLine + c)] =
                sums[static_cast<std::size_t>(r)];
    }
    GreyOfSums(columnSums.data(), lines, tuning, greyScale.offset, greyScale.gain, grey.data());
    for (int r = 0; r < lines; ++r)
        for (int c = 0; c < FirstPictureColumn; ++c)
            grey[static_cast<std::size_t>(r * ColumnsPerLine + c)] = 0.0f;
}

}  // namespace

void SamplePicture(const SampleRing<float>& step, const SampleRing<float>& narrow,
                   const LineFit& fit, double tuning, int lines, int filter, int scale,
                   bool wideNoise, bool ssbFiltered, GreyFrame& grey) {
    // The grey scale as the same discriminators read it: the narrow one pulls the tones
    // differently, so a filter of the main bank takes its grey scale from the main bank.
    const bool wide = wideNoise && filter < static_cast<int>(WideNoiseSize);
    SampleRows(step, narrow, fit, tuning, lines, PictureFilterAt(filter, wide, ssbFiltered),
               PictureFilterAt(scale, wide, ssbFiltered), grey);
}

}  // namespace nimbrel::robust
