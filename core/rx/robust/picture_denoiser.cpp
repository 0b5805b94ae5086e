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

// Each block's coefficients shrunk by their Wiener gains (of their powers) against noise,
// transformed back and added into sum, weighted, with the weights into weight (both of row
// stride Stride).
[[gnu::always_inline]] inline void InverseBody(const float* coef, const float* powers,
                                               const float* noise,
                                               const int* rows, int rowCount, const int* columns,
                                               int columnCount, float* sum, float* weight) {
    const Matrices m = DctVectors();
    V8f noiseRows[B];
    for (int i = 0; i < B; ++i)
        noiseRows[i] = Load(noise + i * B);
    const V8f zero = {};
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
                const V8f gain = denominator > zero ? power / denominator : zero + 1.0f;
                c[i] = v * gain;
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

// Block origins from 0 in steps of step, the last one at last.
std::vector<int> Origins(int last, int step = DenoiseStep) {
    std::vector<int> o;
    for (int i = 0; i < last; i += step)
        o.push_back(i);
    o.push_back(last);
    return o;
}


// The pass over groups of alike blocks. Every MatchedStep pixels a reference block gathers the
// MatchedBlocks blocks (itself among them) that are most like it on the first pass's picture
// within MatchedReach pixels either way (see MatchedNear); fewer (a power of two) where the
// picture's edge leaves fewer. Alike blocks hold nearly the same picture and each its own
// noise, so across the group (the orthonormal Walsh-Hadamard transform of each coefficient
// over the group's blocks) the picture gathers into the group's mean and the noise does not:
// each coefficient of the group is kept by the Wiener gain p / (p + sigma^2) of the first
// pass's power p for it, and the group's blocks are transformed back and averaged into the
// picture, each group weighted by the inverse of the noise it keeps.
constexpr int MatchedStep = 4;
constexpr int MatchedReach = 12;
constexpr int MatchedBlocks = 16;
// The search tries every shift up to MatchedNear pixels either way and, beyond, every other
// one in both directions (344 of the 624 shifts): on most pictures a far block a pixel off
// one it tries is nearly as alike and the groups come out as good; detail repeating at an odd
// distance, which only a far shift would line up, is dense up to a period of MatchedNear.
constexpr int MatchedNear = 7;
constexpr bool Searched(int dr, int dc) {
    if (dr == 0 && dc == 0)
        return false;  // the reference, in its group from the start
    if (std::max(std::abs(dr), std::abs(dc)) <= MatchedNear)
        return true;
    return dr % 2 == 0 && dc % 2 == 0;
}

// Orthonormal Walsh-Hadamard transform of count blocks' coefficients (count a power of two),
// frequency by frequency, in place; it is its own inverse.
[[gnu::always_inline]] inline void AcrossGroup(V8f (*group)[B], int count) {
    for (int h = 1; h < count; h *= 2)
        for (int i = 0; i < count; i += 2 * h)
            for (int j = i; j < i + h; ++j)
                for (int k = 0; k < B; ++k) {
                    const V8f a = group[j][k], b = group[j + h][k];
                    group[j][k] = a + b;
                    group[j + h][k] = a - b;
                }
    const float scale = 1.0f / std::sqrt(static_cast<float>(count));
    for (int j = 0; j < count; ++j)
        for (int k = 0; k < B; ++k)
            group[j][k] *= scale;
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

// A block's transform, computed the first time a group asks for it.
struct BlockCache {
    const float* picture;
    float* coef;          // Cells per origin, row-major over the origins
    unsigned char* done;  // per origin
    int columnCount;      // origins per row
};
[[gnu::always_inline]] inline const float* CachedBlock(const BlockCache& cache, int row,
                                                       int column, const Matrices& m) {
    const int index = row * cache.columnCount + column - FirstPictureColumn;
    float* out = cache.coef + index * Cells;
    if (!cache.done[index]) {
        V8f x[B], t[B], c[B];
        for (int i = 0; i < B; ++i)
            x[i] = Load(cache.picture + (row + i) * Stride + column);
        Left<false>(Dct.data(), x, t);
        Right<true>(t, m.rows, m.columns, c);
        for (int i = 0; i < B; ++i)
            Store(out + i * B, c[i]);
        cache.done[index] = 1;
    }
    return out;
}

// What the matched pass works in, kept from frame to frame by each thread that runs it (about
// 2 MB: fresh pages for the block caches every frame cost more than the pass's own work).
struct MatchedScratch {
    std::vector<float> padded;      // the first pass's picture with margins
    std::vector<float> runs;        // the search's sums of squared differences over rows
    std::vector<Match> best;        // MatchedBlocks per reference
    std::vector<int> found;         // per reference
    std::vector<float> noisyCoef, pilotCoef;
    std::vector<unsigned char> noisyDone, pilotDone;
};

// The matched pass (see MatchedStep) of blocks at origins rows 0 .. lastRow, columns
// FirstPictureColumn .. lastColumn: alike blocks found on pilot (the first pass's picture),
// shrunk against noise, from the received picture noisy; the groups' blocks are added into
// sum and weight (row stride Stride) as in InverseBody. The caches hold each origin's
// transform of noisy and of pilot.
[[gnu::always_inline]] inline void MatchedBody(const float* noisyPicture, const float* pilot,
                                               const float* noise, const float* shrink, int lastRow,
                                               int lastColumn, float* sum, float* weight,
                                               MatchedScratch& scratch) {
    const Matrices m = DctVectors();
    const int lines = lastRow + B;
    const int columnCount = lastColumn - FirstPictureColumn + 1;
    const V8f zero = {};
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
    // Squared differences summed over runs of MatchedStep rows from each row that is a
    // multiple of it: a reference row's block rows are two such runs (the last reference row,
    // where it is not a multiple, sums its eight rows itself).
    static_assert(B == 2 * MatchedStep, "a block's rows are two runs");
    scratch.runs.resize(static_cast<std::size_t>((lines / MatchedStep + 2) * RowChunks * B));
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
                if (rr % MatchedStep != 0)
                    continue;
                if (firstRun < 0)
                    firstRun = rr / MatchedStep;
                endRun = rr / MatchedStep + 2;
            }
            for (int q = std::max(firstRun, 0); q < endRun; ++q)
                for (int k = 0; k < RowChunks; ++k) {
                    const int r = q * MatchedStep;
                    V8f run = Squared(Row(r) + k * B, Row(r + dr) + dc + k * B);
                    for (int i = 1; i < MatchedStep; ++i)
                        run += Squared(Row(r + i) + k * B, Row(r + i + dr) + dc + k * B);
                    Store(runs + (q * RowChunks + k) * B, run);
                }
            for (int a = firstRow; a < endRow; ++a) {
                const int rr = refRows[static_cast<std::size_t>(a)];
                for (int k = 0; k < RowChunks; ++k) {
                    V8f column;
                    if (rr % MatchedStep == 0) {
                        const int q = rr / MatchedStep;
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

    V8f noiseRows[B], at0[B], at1[B], at2[B];
    for (int i = 0; i < B; ++i) {
        noiseRows[i] = Load(noise + i * B);
        at0[i] = Load(shrink + i * B);
        at1[i] = Load(shrink + Cells + i * B);
        at2[i] = Load(shrink + 2 * Cells + i * B);
    }
    const V8f one = zero + 1.0f;
    const auto origins = static_cast<std::size_t>((lastRow + 1) * columnCount);
    scratch.noisyCoef.resize(origins * Cells);
    scratch.pilotCoef.resize(origins * Cells);
    scratch.noisyDone.assign(origins, 0);
    scratch.pilotDone.assign(origins, 0);
    const BlockCache noisyCache{noisyPicture, scratch.noisyCoef.data(), scratch.noisyDone.data(),
                                columnCount};
    const BlockCache pilotCache{pilot, scratch.pilotCoef.data(), scratch.pilotDone.data(),
                                columnCount};
    V8f noisy[MatchedBlocks][B], guide[MatchedBlocks][B];
    for (std::size_t ref = 0; ref < references; ++ref) {
        const Match* list = best + ref * MatchedBlocks;
        int count = 1;
        while (2 * count <= found[ref])
            count *= 2;
        for (int g = 0; g < count; ++g) {
            const int at = list[static_cast<std::size_t>(g)].at;
            const float* y = CachedBlock(noisyCache, at / Stride, at % Stride, m);
            const float* p = CachedBlock(pilotCache, at / Stride, at % Stride, m);
            for (int i = 0; i < B; ++i) {
                noisy[g][i] = Load(y + i * B);
                guide[g][i] = Load(p + i * B);
            }
        }
        AcrossGroup(noisy, count);
        AcrossGroup(guide, count);
        // The noise the group keeps, for its weight; the group's mean (frequency 0, whose
        // noise is not measured) is kept as it is.
        V8f kept = zero;
        for (int g = 0; g < count; ++g)
            for (int i = 0; i < B; ++i) {
                const V8f power = guide[g][i] * guide[g][i];
                const V8f denominator = power + noiseRows[i];
                const V8f gain = denominator > zero ? power / denominator : one;
                // The shrink between its points at gains 0, 1/2 and 1 (twice the gain: 0 ..
                // 2); the plain shrink's points 0, 1/2, 1 give the gain exactly. The weight
                // reads the plain gain, so that the picture is linear in the shrink.
                const V8f twice = gain + gain;
                const V8f lower = at0[i] + (at1[i] - at0[i]) * twice;
                const V8f upper = at1[i] + (at2[i] - at1[i]) * (twice - one);
                noisy[g][i] *= twice <= one ? lower : upper;
                kept += gain * gain * noiseRows[i];
            }
        float keptSum = 1.0f;
        for (int j = 0; j < B; ++j)
            keptSum += kept[j];
        const float w = 1.0f / keptSum;
        AcrossGroup(noisy, count);
        for (int g = 0; g < count; ++g) {
            V8f t[B], x[B];
            Left<true>(Dct.data(), noisy[g], t);
            Right<false>(t, m.rows, m.columns, x);
            const int at = list[static_cast<std::size_t>(g)].at;
            for (int i = 0; i < B; ++i) {
                float* s = sum + at + i * Stride;
                float* wt = weight + at + i * Stride;
                Store(s, Load(s) + x[i] * w);
                Store(wt, Load(wt) + w);
            }
        }
    }
}
constexpr auto Matched = Kernel<MatchedBody>::Run;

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
    Inverse(coef.data(), powers.data(), noise.data(), rows.data(), rowCount, cols.data(),
            columnCount, sum.data(), weight.data());
    const auto share = static_cast<float>(std::clamp(matched, 0.0, 1.0));
    if (!(share > 0.0f)) {
        for (int r = 0; r < lines; ++r)
            for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
                const auto k = static_cast<std::size_t>(r * ColumnsPerLine + c);
                grey[k] = sum[k] / weight[k];
            }
        return;
    }
    // The matched pass: the first pass's picture guides it, against the noise as measured
    // (the first pass's multiple of it was for a coefficient's own size, a far noisier guide).
    GreyFrame pilot = grey;
    for (int r = 0; r < lines; ++r)
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
            const auto k = static_cast<std::size_t>(r * ColumnsPerLine + c);
            pilot[k] = sum[k] / weight[k];
        }
    const int lastRow = lines - B;
    const int lastColumn = ColumnsPerLine - B;
    thread_local MatchedScratch scratch;
    Block measured{};
    for (std::size_t f = 1; f < Cells; ++f)
        measured[f] = static_cast<float>(noise[f] / NoiseMultiple);
    std::fill(sum.begin(), sum.end(), 0.0f);
    std::fill(weight.begin(), weight.end(), 0.0f);
    Matched(grey.data(), pilot.data(), measured.data(), shrink[0].data(), lastRow, lastColumn,
            sum.data(), weight.data(), scratch);
    for (int r = 0; r < lines; ++r)
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
            const auto k = static_cast<std::size_t>(r * ColumnsPerLine + c);
            grey[k] = pilot[k] + share * (sum[k] / weight[k] - pilot[k]);
        }
}

}  // namespace nimbrel::robust
