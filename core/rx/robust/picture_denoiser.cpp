// SPDX-License-Identifier: GPL-3.0-or-later
// Picture denoiser; see picture_denoiser.h.
#include "core/rx/robust/picture_denoiser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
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

static_assert(sizeof(ShrinkTable) == sizeof(float) * ShrinkPoints * Cells,
              "the shrink's points one after the other");

// The vector helpers are inlined, so how vectors are passed between functions never matters.
// The kernels' short loops over a block's eight rows (and a group's blocks) are unrolled
// ("#pragma GCC unroll"): at the build's -O2 they stay loops over arrays in memory, which took
// the transforms two and a half times as long.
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

// The 8-point orthonormal DCT-II (and its inverse, the DCT-III) of eight vectors at once, lane
// by lane, by its even and odd halves: 22 multiplications where the matrix takes 64.
// HalfCos[k] = cos(k pi / 16) / 2.
const std::array<float, B> HalfCos = [] {
    std::array<float, B> c{};
    for (int k = 0; k < B; ++k)
        c[static_cast<std::size_t>(k)] =
            static_cast<float>(0.5 * std::cos(k * std::numbers::pi / 16.0));
    return c;
}();

[[gnu::always_inline]] inline void Dct8(V8f* x) {
    const float c1 = HalfCos[1], c2 = HalfCos[2], c3 = HalfCos[3], c4 = HalfCos[4], c5 = HalfCos[5],
                c6 = HalfCos[6], c7 = HalfCos[7];
    const V8f s0 = x[0] + x[7], s1 = x[1] + x[6], s2 = x[2] + x[5], s3 = x[3] + x[4];
    const V8f d0 = x[0] - x[7], d1 = x[1] - x[6], d2 = x[2] - x[5], d3 = x[3] - x[4];
    const V8f a0 = s0 + s3, a1 = s1 + s2, b0 = s0 - s3, b1 = s1 - s2;
    x[0] = (a0 + a1) * c4;
    x[4] = (a0 - a1) * c4;
    x[2] = b0 * c2 + b1 * c6;
    x[6] = b0 * c6 - b1 * c2;
    x[1] = d0 * c1 + d1 * c3 + d2 * c5 + d3 * c7;
    x[3] = d0 * c3 - d1 * c7 - d2 * c1 - d3 * c5;
    x[5] = d0 * c5 - d1 * c1 + d2 * c7 + d3 * c3;
    x[7] = d0 * c7 - d1 * c5 + d2 * c3 - d3 * c1;
}
[[gnu::always_inline]] inline void InverseDct8(V8f* x) {
    const float c1 = HalfCos[1], c2 = HalfCos[2], c3 = HalfCos[3], c4 = HalfCos[4], c5 = HalfCos[5],
                c6 = HalfCos[6], c7 = HalfCos[7];
    const V8f a0 = (x[0] + x[4]) * c4, a1 = (x[0] - x[4]) * c4;
    const V8f b0 = x[2] * c2 + x[6] * c6, b1 = x[2] * c6 - x[6] * c2;
    const V8f s0 = a0 + b0, s3 = a0 - b0, s1 = a1 + b1, s2 = a1 - b1;
    const V8f d0 = x[1] * c1 + x[3] * c3 + x[5] * c5 + x[7] * c7;
    const V8f d1 = x[1] * c3 - x[3] * c7 - x[5] * c1 - x[7] * c5;
    const V8f d2 = x[1] * c5 - x[3] * c1 + x[5] * c7 + x[7] * c3;
    const V8f d3 = x[1] * c7 - x[3] * c5 + x[5] * c3 - x[7] * c1;
    x[0] = s0 + d0;
    x[7] = s0 - d0;
    x[1] = s1 + d1;
    x[6] = s1 - d1;
    x[2] = s2 + d2;
    x[5] = s2 - d2;
    x[3] = s3 + d3;
    x[4] = s3 - d3;
}

// Rows of eight made columns, in three rounds of pairing lanes.
[[gnu::always_inline]] inline void Transpose(V8f* r) {
    V8f t[B], u[B];
#pragma GCC unroll 8
    for (int i = 0; i < B; i += 2) {
        t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 8
    for (int i = 0; i < B; i += 4)
#pragma GCC unroll 8
        for (int j = 0; j < 2; ++j) {
            u[i + 2 * j] =
                __builtin_shufflevector(t[i + j], t[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 2 * j + 1] =
                __builtin_shufflevector(t[i + j], t[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        r[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// A block's 2-D transform from its rows, and back. The coefficients come out a column of
// frequencies to a vector (vector u, lane v: frequency 8 v + u), the transpose of the rows'
// layout, which saves a transposition each way; what works on them per frequency reads its
// tables transposed too (see Transposed).
[[gnu::always_inline]] inline void BlockDct(V8f* x) {
    Dct8(x);
    Transpose(x);
    Dct8(x);
}
[[gnu::always_inline]] inline void InverseBlockDct(V8f* x) {
    InverseDct8(x);
    Transpose(x);
    InverseDct8(x);
}

// A table of the 64 frequencies (f = 8 v + u) in the layout of BlockDct's coefficients.
[[gnu::always_inline]] inline void Transposed(const float* table, V8f* out) {
    for (int u = 0; u < B; ++u)
        for (int v = 0; v < B; ++v)
            out[u][v] = table[v * B + u];
}

// The picture's row stride, in the frame's layout.
constexpr int Stride = ColumnsPerLine;

// The transform of the block at picture (row stride Stride) into out.
[[gnu::always_inline]] inline void StoreBlockDct(const float* picture, float* out) {
    V8f x[B];
#pragma GCC unroll 8
    for (int i = 0; i < B; ++i)
        x[i] = Load(picture + i * Stride);
    BlockDct(x);
#pragma GCC unroll 8
    for (int i = 0; i < B; ++i)
        Store(out + i * B, x[i]);
}

// The transform of every block (origins rows x columns) of the picture.
[[gnu::always_inline]] inline void ForwardBody(const float* picture, const int* rows, int rowCount,
                                               const int* columns, int columnCount, float* coef) {
    for (int a = 0; a < rowCount; ++a)
        for (int b = 0; b < columnCount; ++b)
            StoreBlockDct(picture + rows[a] * Stride + columns[b],
                          coef + (a * columnCount + b) * Cells);
}
constexpr auto Forward = Kernel<ForwardBody>::Run;

// Each block's coefficients shrunk by their Wiener gains (of their powers, or with powers null
// of their squares) against noise,
// transformed back and added into sum, weighted, with the weights into weight (both of row
// stride Stride).
[[gnu::always_inline]] inline void InverseBody(const float* coef, const float* powers,
                                               const float* noise, const int* rows, int rowCount,
                                               const int* columns, int columnCount, float* sum,
                                               float* weight) {
    V8f noiseRows[B];
#pragma GCC unroll 8
    for (int i = 0; i < B; ++i)
        noiseRows[i] = Load(noise + i * B);
    const V8f zero = {};
    for (int a = 0; a < rowCount; ++a)
        for (int b = 0; b < columnCount; ++b) {
            const float* in = coef + (a * columnCount + b) * Cells;
            const float* inPower = powers ? powers + (a * columnCount + b) * Cells : nullptr;
            V8f c[B];
            V8f kept = zero;
#pragma GCC unroll 8
            for (int i = 0; i < B; ++i) {
                const V8f v = Load(in + i * B);
                const V8f power = inPower ? Load(inPower + i * B) : v * v;
                const V8f denominator = power + noiseRows[i];
                // The gain, 1 where there is neither (the mean, whose noise is 0).
                const V8f gain = denominator > zero ? power / denominator : zero + 1.0f;
                c[i] = v * gain;
                kept += gain * gain;
            }
            float keptSum = -1.0f;  // the mean's gain of 1 is not counted
            for (int j = 0; j < B; ++j)
                keptSum += kept[j];
            const float w = 1.0f / (1.0f + keptSum);
            InverseBlockDct(c);
#pragma GCC unroll 8
            for (int i = 0; i < B; ++i) {
                float* s = sum + (rows[a] + i) * Stride + columns[b];
                float* wt = weight + (rows[a] + i) * Stride + columns[b];
                Store(s, Load(s) + c[i] * w);
                Store(wt, Load(wt) + w);
            }
        }
}
constexpr auto Inverse = Kernel<InverseBody>::Run;

// Each coefficient's power, pooled (0 .. 1) of the way to its power over its block and the
// blocks around it (see OwnPowerWeight); the grid's edge blocks have fewer around them. The
// squares go into squares and the powers into pooledPowers, which is returned; not pooled,
// nothing is, and the powers are the coefficients' squares (which InverseBody takes itself).
const float* Powers(const std::vector<float>& coef, int rowCount, int columnCount, double pooled,
                    std::vector<float>& squares, std::vector<float>& pooledPowers) {
    if (!(pooled > 0.0))
        return nullptr;
    squares.resize(coef.size());
    for (std::size_t i = 0; i < coef.size(); ++i)
        squares[i] = coef[i] * coef[i];
    const auto share = static_cast<float>(std::min(pooled, 1.0));
    pooledPowers.resize(coef.size());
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
            float* out = pooledPowers.data() + (a * columnCount + b) * Cells;
            for (int f = 0; f < Cells; ++f)
                out[f] = own[f] + share * (sum[static_cast<std::size_t>(f)] / weight - own[f]);
        }
    return pooledPowers.data();
}

// The size of each frequency's coefficient that ranks middle (from 0, the smallest first) over
// count blocks, every every-th of coef, as std::nth_element finds it, for all frequencies at
// once: a non-negative float's bits order as the float does, so that size is the largest bit
// pattern with at most middle sizes below it, found bit by bit from the top. (A selection
// frequency by frequency, branch by branch, cost more than all of the pass's transforms.)
using V8i = int __attribute__((vector_size(32)));
[[gnu::always_inline]] inline void MiddleSizesBody(const float* coef, std::size_t count,
                                                   std::size_t every, int middle, int* keys,
                                                   float* sizes) {
    for (std::size_t b = 0; b < count; ++b)
#pragma GCC unroll 8
        for (int i = 0; i < B; ++i) {
            V8i key;
            std::memcpy(&key, coef + b * every * Cells + i * B, sizeof key);
            key &= 0x7fffffff;
            std::memcpy(keys + b * Cells + i * B, &key, sizeof key);
        }
    V8i found[B] = {};
    for (int bit = 30; bit >= 0; --bit) {
        V8i candidate[B], below[B] = {};
#pragma GCC unroll 8
        for (int i = 0; i < B; ++i)
            candidate[i] = found[i] | (1 << bit);
        for (std::size_t b = 0; b < count; ++b)
#pragma GCC unroll 8
            for (int i = 0; i < B; ++i) {
                V8i key;
                std::memcpy(&key, keys + b * Cells + i * B, sizeof key);
                below[i] -= key < candidate[i];  // a comparison is -1 where it holds
            }
#pragma GCC unroll 8
        for (int i = 0; i < B; ++i)
            found[i] = below[i] <= middle ? candidate[i] : found[i];
    }
    std::memcpy(sizes, found, sizeof found);
}
constexpr auto MiddleSizes = Kernel<MiddleSizesBody>::Run;

// Block origins from 0 in steps of step, the last one at last.
std::vector<int> Origins(int last, int step = DenoiseStep) {
    std::vector<int> o;
    for (int i = 0; i < last; i += step)
        o.push_back(i);
    o.push_back(last);
    return o;
}

// The pass over groups of alike blocks. Every MatchedStep pixels (and at the picture's last
// rows and columns) a reference block gathers the MatchedBlocks blocks (itself among them) that
// are most like it on the first pass's picture within MatchedReach pixels either way, at even
// shifts; fewer (a power of two) where the picture's edge leaves fewer. Alike blocks hold
// nearly the same picture and each its own noise, so across the group (the Walsh-Hadamard
// transform of each coefficient over the group's blocks) the picture gathers into the group's
// mean and the noise does not: each coefficient of the group is kept by the Wiener gain
// p / (p + sigma^2) of the first pass's power p for it, and the group's blocks are transformed
// back and averaged into the picture, each group weighted by the inverse of the noise it keeps.
//
// Near blocks make nearly all of the gain, far fewer of them a fraction of the cost: each block
// a group uses is transformed once and shared by the groups it is in, and the candidates lie on
// a grid of every other pixel. 12 dB in the passband (generated scenes, the shrink fitted to
// each), and the time of both passes on a frame (BM_PictureDenoiserMatched; the first pass
// alone takes about 25 us):
//   16 blocks within 12 pixels at any shift, references every 4: 0.967, about 1600 us
//   8 blocks within 4 pixels at even shifts, references every 4:  0.966, about 200 us
//   the same, references every 6:                                 0.966, about 130 us
//   the same, references every 8 (taken):                         0.964, about 100 us
//   each block alone, guided by the first pass's picture:         0.961, about 60 us
//   no second pass:                                               0.959
// (The robust chain as a whole takes about 1.0-1.1 times the exact chain's time with the pass
// taken, BM_RobustOverExactPassbandNoise.)
constexpr int MatchedStep = 8;
constexpr int RunRows = 4;  // the search's runs of rows (see MatchedBody)
constexpr int MatchedReach = 4;
constexpr int MatchedShiftStep = 2;
constexpr int MatchedBlocks = 8;
constexpr bool Searched(int dr, int dc) {
    return !(dr == 0 && dc == 0) &&  // the reference, in its group from the start
           dr % MatchedShiftStep == 0 && dc % MatchedShiftStep == 0;
}

// The Walsh-Hadamard transform across Count values (a power of two), unscaled: it is its own
// inverse but for a factor of Count.
template <int Count>
[[gnu::always_inline]] inline void Hadamard(V8f* x) {
#pragma GCC unroll 8
    for (int h = 1; h < Count; h *= 2)
#pragma GCC unroll 8
        for (int i = 0; i < Count; i += 2 * h)
#pragma GCC unroll 8
            for (int j = i; j < i + h; ++j) {
                const V8f a = x[j], b = x[j + h];
                x[j] = a + b;
                x[j + h] = a - b;
            }
}

// The matched pass's shrink in the transforms' layout: each frequency's noise, and its shrink
// as a line over each half of the gains (0 .. 1/2 and 1/2 .. 1), where it starts at gain 0 and
// its slope.
struct GroupShrink {
    V8f noise[B];
    V8f lowStart[B], lowSlope[B], highStart[B], highSlope[B];
};

// A group of Count blocks (noisy from the received picture, guide from the first pass's), its
// coefficients across the group (the Walsh-Hadamard transform, frequency row by frequency row)
// each kept by the Wiener gain p / (p + sigma^2) of the guide's power p for it, shrunk by the
// shrink at that gain, and transformed back into out. The transform is unscaled: the guide's
// powers are Count times the orthonormal transform's, against Count times the noise, and out
// is Count times the group's blocks. Returns the noise the group keeps, at one for the group's
// mean (frequency 0, whose noise is not measured and which is kept as it is); the weight reads
// the plain gain, so that the picture is linear in the shrink.
template <int Count>
[[gnu::always_inline]] inline float ShrinkGroup(const float* const* noisy,
                                                const float* const* guide, const GroupShrink& k,
                                                V8f (*out)[B]) {
    const V8f zero = {};
    const V8f one = zero + 1.0f;
    const V8f half = zero + 0.5f;
    V8f kept = zero;
    for (int i = 0; i < B; ++i) {
        V8f y[Count], p[Count];
#pragma GCC unroll 8
        for (int g = 0; g < Count; ++g) {
            y[g] = Load(noisy[g] + i * B);
            p[g] = Load(guide[g] + i * B);
        }
        Hadamard<Count>(y);
        Hadamard<Count>(p);
        const V8f noise = k.noise[i] * static_cast<float>(Count);
#pragma GCC unroll 8
        for (int g = 0; g < Count; ++g) {
            const V8f power = p[g] * p[g];
            const V8f denominator = power + noise;
            const V8f gain = denominator > zero ? power / denominator : one;
            const auto low = gain <= half;
            y[g] *= (low ? k.lowStart[i] : k.highStart[i]) +
                    (low ? k.lowSlope[i] : k.highSlope[i]) * gain;
            kept += gain * gain * k.noise[i];
        }
        Hadamard<Count>(y);
#pragma GCC unroll 8
        for (int g = 0; g < Count; ++g)
            out[g][i] = y[g];
    }
    float keptSum = 1.0f;
    for (int j = 0; j < B; ++j)
        keptSum += kept[j];
    return keptSum;
}

struct Match {
    float distance;
    int at;  // the block's origin, row * Stride + column
};

// The picture in a frame with margins, so that a row of eight read at any column of the
// search, up to MatchedReach beyond either side of the picture, stays inside it (the margins
// are 0, and what is read of them is never used).
constexpr int Margin = 16;
constexpr int PaddedStride = ColumnsPerLine + 2 * Margin;
static_assert(Margin >= MatchedReach && Margin >= B, "a search's rows stay in the margins");
// Chunks of eight covering a row's 80 columns.
constexpr int RowChunks = (ColumnsPerLine + B - 1) / B;

// The squared differences of two rows of eight. (A plain function, not a lambda: a lambda's
// body is not built with its kernel's instruction set, and passing it a vector would not be
// the same between the two builds.)
[[gnu::always_inline]] inline V8f Squared(const float* a, const float* b) {
    const V8f e = Load(a) - Load(b);
    return e * e;
}

// What the matched pass works in, kept from frame to frame by each thread that runs it (fresh
// pages every frame cost more than the pass's own work).
struct MatchedScratch {
    std::vector<float> padded;  // the first pass's picture with margins
    std::vector<float> runs;    // the search's sums of squared differences over rows
    std::vector<Match> best;    // MatchedBlocks per reference
    std::vector<int> found;     // per reference
    // The blocks the groups use, each once: per origin its index among them (-1 for none
    // yet), and per block its origin, its transforms of the received picture and of the
    // first pass's, and the groups' weighted sum of its estimates and their weights.
    std::vector<int> index;
    std::vector<int> origin;
    std::vector<float> noisy, guide, estimate, weight;
};

// A block's place among those the groups use, its transforms made the first time a group asks
// for it.
struct UsedBlocks {
    MatchedScratch& scratch;
    const float* noisyPicture;
    const float* pilot;
    int columnCount;  // origins per row
    int count = 0;
};
[[gnu::always_inline]] inline int UsedBlock(UsedBlocks& used, int at) {
    const int row = at / Stride, column = at % Stride;
    int& index =
        used.scratch
            .index[static_cast<std::size_t>(row * used.columnCount + column - FirstPictureColumn)];
    if (index < 0) {
        index = used.count++;
        const auto cells = static_cast<std::size_t>(index) * Cells;
        used.scratch.origin[static_cast<std::size_t>(index)] = at;
        StoreBlockDct(used.noisyPicture + at, used.scratch.noisy.data() + cells);
        StoreBlockDct(used.pilot + at, used.scratch.guide.data() + cells);
        std::fill_n(used.scratch.estimate.data() + cells, Cells, 0.0f);
        used.scratch.weight[static_cast<std::size_t>(index)] = 0.0f;
    }
    return index;
}

// The matched pass (see MatchedStep) of blocks at origins rows 0 .. lastRow, columns
// FirstPictureColumn .. lastColumn: alike blocks found on pilot (the first pass's picture),
// shrunk against noise, from the received picture noisy; the groups' blocks are added into
// sum and weight (row stride Stride) as in InverseBody.
[[gnu::always_inline]] inline void MatchedBody(const float* noisyPicture, const float* pilot,
                                               const float* noise, const float* shrink, int lastRow,
                                               int lastColumn, float* sum, float* weight,
                                               MatchedScratch& scratch) {
    const int lines = lastRow + B;
    const int columnCount = lastColumn - FirstPictureColumn + 1;
    const std::vector<int> refRows = Origins(lastRow, MatchedStep);
    std::vector<int> refColumns = Origins(lastColumn - FirstPictureColumn, MatchedStep);
    for (int& c : refColumns)
        c += FirstPictureColumn;
    const int refRowCount = static_cast<int>(refRows.size());
    const int refColumnCount = static_cast<int>(refColumns.size());

    std::vector<float>& padded = scratch.padded;
    padded.assign(static_cast<std::size_t>((lines + 2) * PaddedStride), 0.0f);
    for (int r = 0; r < lines; ++r)
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c)
            padded[static_cast<std::size_t>((r + 1) * PaddedStride + Margin + c)] =
                pilot[r * Stride + c];
    const auto Row = [&](int r) { return padded.data() + (r + 1) * PaddedStride + Margin; };

    // Each reference's most alike blocks so far, the reference itself first; the search goes
    // over the shifts (dr, dc) one by one, for every reference at once: the squared
    // differences between the picture and itself shifted, summed over the eight rows of each
    // reference row's blocks and then over the eight columns of each block.
    const auto references = static_cast<std::size_t>(refRowCount * refColumnCount);
    scratch.best.resize(references * MatchedBlocks);
    scratch.found.assign(references, 1);
    Match* const best = scratch.best.data();
    int* const found = scratch.found.data();
    for (int a = 0; a < refRowCount; ++a)
        for (int b = 0; b < refColumnCount; ++b)
            best[static_cast<std::size_t>(a * refColumnCount + b) * MatchedBlocks] = {
                -1.0f, refRows[static_cast<std::size_t>(a)] * Stride +
                           refColumns[static_cast<std::size_t>(b)]};
    // Squared differences summed over runs of RunRows rows from each row that is a
    // multiple of it: a reference row's block rows are two such runs (the last reference row,
    // where it is not a multiple, sums its eight rows itself).
    static_assert(B == 2 * RunRows, "a block's rows are two runs");
    scratch.runs.resize(static_cast<std::size_t>((lines / RunRows + 2) * RowChunks * B));
    float* const runs = scratch.runs.data();
    // Column sums of a reference row's blocks, then across two, four and eight columns
    // (what the sums read beyond the picture's columns is never used)
    float rows[(RowChunks + 3) * B] = {};
    float pairs[(RowChunks + 2) * B] = {};
    float fours[(RowChunks + 1) * B] = {};
    float blocks[RowChunks * B];
    for (int dr = -MatchedReach; dr <= MatchedReach; ++dr) {
        // The references whose block shifted by dr stays in the picture.
        int firstRow = 0, endRow = refRowCount;
        while (firstRow < endRow && refRows[static_cast<std::size_t>(firstRow)] + dr < 0)
            ++firstRow;
        while (endRow > firstRow && refRows[static_cast<std::size_t>(endRow - 1)] + dr > lastRow)
            --endRow;
        if (firstRow == endRow)
            continue;
        for (int dc = -MatchedReach; dc <= MatchedReach; ++dc) {
            if (!Searched(dr, dc))
                continue;
            int firstColumn = 0, endColumn = refColumnCount;
            while (firstColumn < endColumn &&
                   refColumns[static_cast<std::size_t>(firstColumn)] + dc < FirstPictureColumn)
                ++firstColumn;
            while (endColumn > firstColumn &&
                   refColumns[static_cast<std::size_t>(endColumn - 1)] + dc > lastColumn)
                --endColumn;
            if (firstColumn == endColumn)
                continue;
            // The runs the references in range read (each reference row's two, which stay in
            // the picture shifted by dr since its block does).
            int firstRun = -1, endRun = -1;
            for (int a = firstRow; a < endRow; ++a) {
                const int rr = refRows[static_cast<std::size_t>(a)];
                if (rr % RunRows != 0)
                    continue;
                if (firstRun < 0)
                    firstRun = rr / RunRows;
                endRun = rr / RunRows + 2;
            }
            for (int q = std::max(firstRun, 0); q < endRun; ++q)
                for (int k = 0; k < RowChunks; ++k) {
                    const int r = q * RunRows;
                    V8f run = Squared(Row(r) + k * B, Row(r + dr) + dc + k * B);
                    for (int i = 1; i < RunRows; ++i)
                        run += Squared(Row(r + i) + k * B, Row(r + i + dr) + dc + k * B);
                    Store(runs + (q * RowChunks + k) * B, run);
                }
            for (int a = firstRow; a < endRow; ++a) {
                const int rr = refRows[static_cast<std::size_t>(a)];
                for (int k = 0; k < RowChunks; ++k) {
                    V8f column;
                    if (rr % RunRows == 0) {
                        const int q = rr / RunRows;
                        column = Load(runs + (q * RowChunks + k) * B) +
                                 Load(runs + ((q + 1) * RowChunks + k) * B);
                    } else {
                        column = Squared(Row(rr) + k * B, Row(rr + dr) + dc + k * B);
                        for (int i = 1; i < B; ++i)
                            column += Squared(Row(rr + i) + k * B, Row(rr + i + dr) + dc + k * B);
                    }
                    Store(rows + k * B, column);
                }
                // Across eight columns by doubling: pairs, fours, eights.
                for (int k = 0; k < RowChunks + 2; ++k)
                    Store(pairs + k * B, Load(rows + k * B) + Load(rows + k * B + 1));
                for (int k = 0; k < RowChunks + 1; ++k)
                    Store(fours + k * B, Load(pairs + k * B) + Load(pairs + k * B + 2));
                for (int k = 0; k < RowChunks; ++k)
                    Store(blocks + k * B, Load(fours + k * B) + Load(fours + k * B + 4));
                for (int b = firstColumn; b < endColumn; ++b) {
                    const int rc = refColumns[static_cast<std::size_t>(b)];
                    const float d = blocks[rc];
                    const auto ref = static_cast<std::size_t>(a * refColumnCount + b);
                    Match* list = best + ref * MatchedBlocks;
                    int& n = found[ref];
                    if (n == MatchedBlocks && !(d < list[MatchedBlocks - 1].distance))
                        continue;
                    int k = n < MatchedBlocks ? n++ : MatchedBlocks - 1;
                    for (; k > 1 && d < list[k - 1].distance; --k)
                        list[k] = list[k - 1];
                    list[k] = {d, (rr + dr) * Stride + rc + dc};
                }
            }
        }
    }

    // The groups, in the transforms' layout: each block's estimates are summed, weighted, in
    // the transform (which is linear) and transformed back once. The noise was measured on the
    // first pass's coefficients, in this layout already; the shrink's points are transposed.
    GroupShrink k;
    {
        V8f at0[B], at1[B], at2[B];
        Transposed(shrink, at0);
        Transposed(shrink + Cells, at1);
        Transposed(shrink + 2 * Cells, at2);
#pragma GCC unroll 8
        for (int i = 0; i < B; ++i) {
            k.noise[i] = Load(noise + i * B);
            k.lowStart[i] = at0[i];
            k.lowSlope[i] = (at1[i] - at0[i]) * 2.0f;
            k.highStart[i] = at1[i] * 2.0f - at2[i];
            k.highSlope[i] = (at2[i] - at1[i]) * 2.0f;
        }
    }
    const auto origins = static_cast<std::size_t>((lastRow + 1) * columnCount);
    scratch.index.assign(origins, -1);
    scratch.origin.resize(origins);
    scratch.noisy.resize(origins * Cells);
    scratch.guide.resize(origins * Cells);
    scratch.estimate.resize(origins * Cells);
    scratch.weight.resize(origins);
    UsedBlocks used{scratch, noisyPicture, pilot, columnCount};
    static_assert(MatchedBlocks == 8, "groups of 1, 2, 4 and 8");
    V8f shrunk[MatchedBlocks][B];
    int index[MatchedBlocks];
    const float* noisyBlocks[MatchedBlocks];
    const float* guideBlocks[MatchedBlocks];
    for (std::size_t ref = 0; ref < references; ++ref) {
        const Match* list = best + ref * MatchedBlocks;
        int count = 1;
        while (2 * count <= found[ref])
            count *= 2;
        for (int g = 0; g < count; ++g) {
            index[g] = UsedBlock(used, list[static_cast<std::size_t>(g)].at);
            const auto cells = static_cast<std::size_t>(index[g]) * Cells;
            noisyBlocks[g] = scratch.noisy.data() + cells;
            guideBlocks[g] = scratch.guide.data() + cells;
        }
        float kept;
        switch (count) {
            case 8:
                kept = ShrinkGroup<8>(noisyBlocks, guideBlocks, k, shrunk);
                break;
            case 4:
                kept = ShrinkGroup<4>(noisyBlocks, guideBlocks, k, shrunk);
                break;
            case 2:
                kept = ShrinkGroup<2>(noisyBlocks, guideBlocks, k, shrunk);
                break;
            default:
                kept = ShrinkGroup<1>(noisyBlocks, guideBlocks, k, shrunk);
                break;
        }
        // The group weighted by the inverse of the noise it keeps; its blocks come back count
        // times over.
        const float w = 1.0f / kept;
        const float scale = w / static_cast<float>(count);
        for (int g = 0; g < count; ++g) {
            float* estimate = scratch.estimate.data() + static_cast<std::size_t>(index[g]) * Cells;
#pragma GCC unroll 8
            for (int i = 0; i < B; ++i)
                Store(estimate + i * B, Load(estimate + i * B) + shrunk[g][i] * scale);
            scratch.weight[static_cast<std::size_t>(index[g])] += w;
        }
    }
    for (int k = 0; k < used.count; ++k) {
        const auto cells = static_cast<std::size_t>(k) * Cells;
        V8f x[B];
#pragma GCC unroll 8
        for (int i = 0; i < B; ++i)
            x[i] = Load(scratch.estimate.data() + cells + i * B);
        InverseBlockDct(x);
        const int at = scratch.origin[static_cast<std::size_t>(k)];
        const float w = scratch.weight[static_cast<std::size_t>(k)];
#pragma GCC unroll 8
        for (int i = 0; i < B; ++i) {
            float* s = sum + at + i * Stride;
            float* wt = weight + at + i * Stride;
            Store(s, Load(s) + x[i]);
            Store(wt, Load(wt) + w);
        }
    }
}
constexpr auto Matched = Kernel<MatchedBody>::Run;

// The picture's columns of rows 0 .. lines - 1 (row stride Stride) made sum / weight, or with a
// base base + share (sum / weight - base), eight columns at a time (the last eight of a row
// overlapping the eight before).
[[gnu::always_inline]] inline void ResultBody(const float* sum, const float* weight,
                                              const float* base, float share, int lines,
                                              float* out) {
    for (int r = 0; r < lines; ++r)
        for (int c = FirstPictureColumn;; c += B) {
            const int at = r * Stride + std::min(c, ColumnsPerLine - B);
            const V8f mean = Load(sum + at) / Load(weight + at);
            Store(out + at, base ? Load(base + at) + share * (mean - Load(base + at)) : mean);
            if (c >= ColumnsPerLine - B)
                break;
        }
}
constexpr auto Result = Kernel<ResultBody>::Run;

// What the denoiser works in, kept from frame to frame by each thread that runs it.
struct DenoiserScratch {
    std::vector<float> coef, squares, pooledPowers;
    std::vector<int> keys;
    std::vector<float> sum, weight;
    MatchedScratch matched;
};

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

void DenoisePicture(GreyFrame& grey, int lines, double multiple, double pooled, double matched,
                    double deblur) {
    const double share = std::clamp(deblur, 0.0, 1.0);
    if (!(share > 0.0)) {
        static const ShrinkTable plain = PlainShrink();
        DenoisePictureWith(grey, lines, multiple, pooled, matched, plain);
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
    DenoisePictureWith(grey, lines, multiple, pooled, matched, table);
}

void DenoisePictureWith(GreyFrame& grey, int lines, double multiple, double pooled, double matched,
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
    thread_local DenoiserScratch scratch;
    std::vector<float>& coef = scratch.coef;
    coef.resize(blocks * Cells);
    Forward(grey.data(), rows.data(), rowCount, cols.data(), columnCount, coef.data());
    // Each frequency's noise power, from the median size of its coefficient over the blocks
    // (over MedianBlocks of them spread evenly over the picture, which tell it as well at a
    // fraction of the time); the mean (frequency 0) is kept as it is.
    Block noise{};
    const std::size_t every = std::max<std::size_t>(1, blocks / MedianBlocks);
    const std::size_t sampled = (blocks + every - 1) / every;
    scratch.keys.resize(sampled * Cells);
    Block sizes;
    MiddleSizes(coef.data(), sampled, every, static_cast<int>(sampled / 2), scratch.keys.data(),
                sizes.data());
    for (std::size_t f = 1; f < Cells; ++f) {
        const double sigma = sizes[f] / MedianOfSize;
        noise[f] = static_cast<float>(NoiseMultiple * multiple * sigma * sigma);
    }
    // Sums over the picture's rows in the frame's layout (row stride ColumnsPerLine).
    const std::size_t size = static_cast<std::size_t>(lines * ColumnsPerLine);
    std::vector<float>& sum = scratch.sum;
    std::vector<float>& weight = scratch.weight;
    sum.assign(size, 0.0f);
    weight.assign(size, 0.0f);
    const float* powers =
        Powers(coef, rowCount, columnCount, pooled, scratch.squares, scratch.pooledPowers);
    Inverse(coef.data(), powers, noise.data(), rows.data(), rowCount, cols.data(), columnCount,
            sum.data(), weight.data());
    const auto share = static_cast<float>(std::clamp(matched, 0.0, 1.0));
    if (!(share > 0.0f)) {
        Result(sum.data(), weight.data(), nullptr, 0.0f, lines, grey.data());
        return;
    }
    // The matched pass: the first pass's picture guides it, against the noise as measured
    // (the first pass's multiple of it was for a coefficient's own size, a far noisier guide).
    GreyFrame pilot = grey;
    Result(sum.data(), weight.data(), nullptr, 0.0f, lines, pilot.data());
    const int lastRow = lines - B;
    const int lastColumn = ColumnsPerLine - B;
    Block measured{};
    for (std::size_t f = 1; f < Cells; ++f)
        measured[f] = static_cast<float>(noise[f] / NoiseMultiple);
    std::fill(sum.begin(), sum.end(), 0.0f);
    std::fill(weight.begin(), weight.end(), 0.0f);
    Matched(grey.data(), pilot.data(), measured.data(), shrink[0].data(), lastRow, lastColumn,
            sum.data(), weight.data(), scratch.matched);
    Result(sum.data(), weight.data(), pilot.data(), share, lines, grey.data());
}

}  // namespace nimbrel::robust
