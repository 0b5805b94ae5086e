// SPDX-License-Identifier: GPL-3.0-or-later
// Picture denoiser; see picture_denoiser.h.
#include "core/rx/robust/picture_denoiser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/simd_dispatch.h"

namespace nimbrel::robust {

namespace {

constexpr int B = DenoiseBlock;
constexpr int Cells = B * B;
constexpr int Columns = ColumnsPerLine - FirstPictureColumn;

// The median size of a normally distributed value over its standard deviation.
constexpr double MedianOfSize = 0.6745;
// The noise, measured as that median, taken twice over: the picture filter's noise is not
// normal near the FM threshold (clicks), and a coefficient must stand clearly out of it.
constexpr double NoiseMultiple = 2.0;

// Blocks over which each frequency's noise is measured, about.
constexpr std::size_t MedianBlocks = 128;

// A coefficient's power pooled with its neighbours' is the mean over its block and the eight
// blocks around it (at the same frequency), its own counted OwnPowerWeight times.
constexpr float OwnPowerWeight = 4.0f;

using Block = std::array<float, Cells>;

// Row u is frequency u.
Block DctMatrix() {
    Block m{};
    for (int u = 0; u < B; ++u)
        for (int x = 0; x < B; ++x)
            m[static_cast<std::size_t>(u * B + x)] =
                static_cast<float>(std::sqrt((u == 0 ? 1.0 : 2.0) / B) *
                                   std::cos(std::numbers::pi * (2 * x + 1) * u / (2.0 * B)));
    return m;
}

const Block Dct = DctMatrix();
static_assert(sizeof(ShrinkTable) == sizeof(float) * ShrinkPoints * Cells,
              "the shrink's points one after the other");

// The vector helpers are inlined, so how vectors are passed between functions never matters.
#pragma GCC diagnostic ignored "-Wpsabi"
// A block's row of eight.
using V8f = float __attribute__((vector_size(32)));
static_assert(B == 8, "a block's row is one vector");

[[gnu::always_inline]] inline V8f Load(const float* p) {
    V8f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void Store(float* p, V8f v) {
    std::memcpy(p, &v, sizeof v);
}

// out = m * x, or m^T * x with transpose (rows of eight: out row i = sum over k of m[i][k] x row
// k).
template <bool Transpose>
[[gnu::always_inline]] inline void Left(const float* m, const V8f* x, V8f* out) {
    for (int i = 0; i < B; ++i) {
        V8f sum = x[0] * (Transpose ? m[i] : m[i * B]);
        for (int k = 1; k < B; ++k)
            sum += x[k] * (Transpose ? m[k * B + i] : m[i * B + k]);
        out[i] = sum;
    }
}
// out = x * m, or x * m^T with transpose (out row i = sum over k of x[i][k] m row k, or
// column k).
template <bool Transpose>
[[gnu::always_inline]] inline void Right(const V8f* x, const V8f* rowsOfM, const V8f* columnsOfM,
                                         V8f* out) {
    for (int i = 0; i < B; ++i) {
        const V8f* m = Transpose ? columnsOfM : rowsOfM;
        V8f sum = m[0] * x[i][0];
        for (int k = 1; k < B; ++k)
            sum += m[k] * x[i][k];
        out[i] = sum;
    }
}

struct Matrices {
    V8f rows[B], columns[B];
};
Matrices DctVectors() {
    Matrices m;
    for (int i = 0; i < B; ++i)
        for (int j = 0; j < B; ++j) {
            m.rows[i][j] = Dct[static_cast<std::size_t>(i * B + j)];
            m.columns[i][j] = Dct[static_cast<std::size_t>(j * B + i)];
        }
    return m;
}

// The transform of every block (origins rows x columns) of the picture (row stride Stride).
constexpr int Stride = ColumnsPerLine;
[[gnu::always_inline]] inline void ForwardBody(const float* picture, const int* rows, int rowCount,
                                               const int* columns, int columnCount, float* coef) {
    const Matrices m = DctVectors();
    for (int a = 0; a < rowCount; ++a)
        for (int b = 0; b < columnCount; ++b) {
            V8f x[B], t[B], c[B];
            for (int i = 0; i < B; ++i)
                x[i] = Load(picture + (rows[a] + i) * Stride + columns[b]);
            Left<false>(Dct.data(), x, t);
            Right<true>(t, m.rows, m.columns, c);
            float* out = coef + (a * columnCount + b) * Cells;
            for (int i = 0; i < B; ++i)
                Store(out + i * B, c[i]);
        }
}
constexpr auto Forward = Kernel<ForwardBody>::Run;

// Each block's coefficients shrunk by the shrink (its points one after the other, each in rows
// of eight) of their Wiener gains (of their powers) against noise, transformed back and added
// into sum, weighted, with the weights into weight (both of row stride Stride).
[[gnu::always_inline]] inline void InverseBody(const float* coef, const float* powers,
                                               const float* noise, const float* shrink,
                                               const int* rows, int rowCount, const int* columns,
                                               int columnCount, float* sum, float* weight) {
    const Matrices m = DctVectors();
    V8f noiseRows[B], at0[B], at1[B], at2[B];
    for (int i = 0; i < B; ++i) {
        noiseRows[i] = Load(noise + i * B);
        at0[i] = Load(shrink + i * B);
        at1[i] = Load(shrink + Cells + i * B);
        at2[i] = Load(shrink + 2 * Cells + i * B);
    }
    const V8f zero = {};
    const V8f one = zero + 1.0f;
    for (int a = 0; a < rowCount; ++a)
        for (int b = 0; b < columnCount; ++b) {
            const float* in = coef + (a * columnCount + b) * Cells;
            const float* inPower = powers + (a * columnCount + b) * Cells;
            V8f c[B], t[B], x[B];
            V8f kept = zero;
            for (int i = 0; i < B; ++i) {
                const V8f v = Load(in + i * B);
                const V8f power = Load(inPower + i * B);
                const V8f denominator = power + noiseRows[i];
                // The gain, 1 where there is neither (the mean, whose noise is 0).
                const V8f gain = denominator > zero ? power / denominator : one;
                // The shrink between its points at gains 0, 1/2 and 1 (twice the gain: 0 .. 2);
                // the plain shrink's points 0, 1/2, 1 give the gain exactly.
                const V8f twice = gain + gain;
                const V8f lower = at0[i] + (at1[i] - at0[i]) * twice;
                const V8f upper = at1[i] + (at2[i] - at1[i]) * (twice - one);
                c[i] = v * (twice <= one ? lower : upper);
                kept += gain * gain;
            }
            float keptSum = -1.0f;  // the mean's gain of 1 is not counted
            for (int j = 0; j < B; ++j)
                keptSum += kept[j];
            const float w = 1.0f / (1.0f + keptSum);
            Left<true>(Dct.data(), c, t);
            Right<false>(t, m.rows, m.columns, x);
            for (int i = 0; i < B; ++i) {
                float* s = sum + (rows[a] + i) * Stride + columns[b];
                float* wt = weight + (rows[a] + i) * Stride + columns[b];
                Store(s, Load(s) + x[i] * w);
                Store(wt, Load(wt) + w);
            }
        }
}
constexpr auto Inverse = Kernel<InverseBody>::Run;

// Each coefficient's power, pooled (0 .. 1) of the way to its power over its block and the
// blocks around it (see OwnPowerWeight); the grid's edge blocks have fewer around them.
std::vector<float> Powers(const std::vector<float>& coef, int rowCount, int columnCount,
                          double pooled) {
    std::vector<float> squares(coef.size());
    for (std::size_t i = 0; i < coef.size(); ++i)
        squares[i] = coef[i] * coef[i];
    if (!(pooled > 0.0))
        return squares;
    const auto share = static_cast<float>(std::min(pooled, 1.0));
    std::vector<float> powers(coef.size());
    for (int a = 0; a < rowCount; ++a)
        for (int b = 0; b < columnCount; ++b) {
            std::array<float, Cells> sum{};
            float weight = 0.0f;
            for (int na = std::max(0, a - 1); na <= std::min(rowCount - 1, a + 1); ++na)
                for (int nb = std::max(0, b - 1); nb <= std::min(columnCount - 1, b + 1); ++nb) {
                    const float w = na == a && nb == b ? OwnPowerWeight : 1.0f;
                    const float* sq = squares.data() + (na * columnCount + nb) * Cells;
                    for (int f = 0; f < Cells; ++f)
                        sum[static_cast<std::size_t>(f)] += w * sq[f];
                    weight += w;
                }
            const float* own = squares.data() + (a * columnCount + b) * Cells;
            float* out = powers.data() + (a * columnCount + b) * Cells;
            for (int f = 0; f < Cells; ++f)
                out[f] = own[f] + share * (sum[static_cast<std::size_t>(f)] / weight - own[f]);
        }
    return powers;
}

// Block origins from 0 in steps of DenoiseStep, the last one at last.
std::vector<int> Origins(int last) {
    std::vector<int> o;
    for (int i = 0; i < last; i += DenoiseStep)
        o.push_back(i);
    o.push_back(last);
    return o;
}

}  // namespace

ShrinkTable PlainShrink() {
    ShrinkTable table;
    for (int p = 0; p < ShrinkPoints; ++p)
        table[static_cast<std::size_t>(p)].fill(static_cast<float>(p) / (ShrinkPoints - 1));
    return table;
}

namespace {

#include "core/rx/robust/picture_shrink_table.inc"

ShrinkTable Fitted() {
    ShrinkTable table;
    for (std::size_t p = 0; p < ShrinkPoints; ++p)
        for (std::size_t f = 0; f < Cells; ++f)
            table[p][f] = FittedShrinkPoints[f][p];
    return table;
}

}  // namespace

const ShrinkTable& FittedShrink() {
    static const ShrinkTable table = Fitted();
    return table;
}

void DenoisePicture(GreyFrame& grey, int lines, double multiple, double pooled, double deblur) {
    const double share = std::clamp(deblur, 0.0, 1.0);
    if (!(share > 0.0)) {
        static const ShrinkTable plain = PlainShrink();
        DenoisePictureWith(grey, lines, multiple, pooled, plain);
        return;
    }
    // Part of the way from the plain shrink to the fitted one: both are lines between the same
    // gains, so the blend is a line through the blended points.
    const ShrinkTable plain = PlainShrink();
    const ShrinkTable& fitted = FittedShrink();
    ShrinkTable table;
    for (std::size_t p = 0; p < ShrinkPoints; ++p)
        for (std::size_t f = 0; f < Cells; ++f)
            table[p][f] = static_cast<float>(plain[p][f] + share * (fitted[p][f] - plain[p][f]));
    DenoisePictureWith(grey, lines, multiple, pooled, table);
}

void DenoisePictureWith(GreyFrame& grey, int lines, double multiple, double pooled,
                        const ShrinkTable& shrink) {
    lines = std::min(lines, PictureLinesPerFrame);
    if (!(multiple > 0.0) || lines < B)
        return;
    const std::vector<int> rows = Origins(lines - B);
    std::vector<int> cols = Origins(Columns - B);
    for (int& c : cols)
        c += FirstPictureColumn;
    const int rowCount = static_cast<int>(rows.size());
    const int columnCount = static_cast<int>(cols.size());
    const std::size_t blocks = rows.size() * cols.size();
    std::vector<float> coef(blocks * Cells);
    Forward(grey.data(), rows.data(), rowCount, cols.data(), columnCount, coef.data());
    // Each frequency's noise power, from the median size of its coefficient over the blocks
    // (over MedianBlocks of them spread evenly over the picture, which tell it as well at a
    // fraction of the time); the mean (frequency 0) is kept as it is.
    Block noise{};
    const std::size_t every = std::max<std::size_t>(1, blocks / MedianBlocks);
    std::vector<float> sizes((blocks + every - 1) / every);
    const std::size_t middle = sizes.size() / 2;
    for (std::size_t f = 1; f < Cells; ++f) {
        for (std::size_t b = 0; b < sizes.size(); ++b)
            sizes[b] = std::fabs(coef[b * every * Cells + f]);
        std::nth_element(sizes.begin(), sizes.begin() + static_cast<long>(middle), sizes.end());
        const double sigma = sizes[middle] / MedianOfSize;
        noise[f] = static_cast<float>(NoiseMultiple * multiple * sigma * sigma);
    }
    // Sums over the picture's rows in the frame's layout (row stride ColumnsPerLine).
    const std::size_t size = static_cast<std::size_t>(lines * ColumnsPerLine);
    std::vector<float> sum(size, 0.0f), weight(size, 0.0f);
    const std::vector<float> powers = Powers(coef, rowCount, columnCount, pooled);
    Inverse(coef.data(), powers.data(), noise.data(), shrink[0].data(), rows.data(), rowCount,
            cols.data(), columnCount, sum.data(), weight.data());
    for (int r = 0; r < lines; ++r)
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
            const auto k = static_cast<std::size_t>(r * ColumnsPerLine + c);
            grey[k] = sum[k] / weight[k];
        }
}

}  // namespace nimbrel::robust
