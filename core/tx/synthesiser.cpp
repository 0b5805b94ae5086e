// SPDX-License-Identifier: GPL-3.0-or-later
// Frame synthesiser; see synthesiser.h.
//
// A sample is trunc(sin(TxPhase) * 100.0 + 128.0) with the phase accumulated serially, one double
// addition and at most one wrap subtraction per sample. The phases of a line are accumulated
// exactly that way into a small array; the sines are then taken four at a time with a polynomial
// whose error (a few 1e-16) is far below the distance the result would have to move to cross an
// integer. Only where sin * 100 + 128 lands within GuardBand of an integer could truncation
// disagree with the library sine, and there the sample is taken again with std::sin. The bytes
// are therefore exactly those of the plain per-sample loop with std::sin.
#include "core/tx/synthesiser.h"

#include <array>
#include <cmath>
#include <cstring>

#include "core/simd_dispatch.h"

namespace nimbrel {

void StepTxOscillator(Synthesiser& synth, double step) {
    synth.TxPhase = synth.TxPhase + step;
    if (synth.TxPhase >= PhaseWrap)
        synth.TxPhase = synth.TxPhase - PhaseWrap;
}

namespace {

// Where the polynomial's value lies closer than this to an integer, the sample is recomputed with
// std::sin. The polynomial and the two roundings of * 100 + 128 are off by less than 1e-13.
constexpr double GuardBand = 1e-9;

// The sample as the plain loop computes it.
inline std::uint8_t LibmSample(double phase) {
    return static_cast<std::uint8_t>(static_cast<int>(std::sin(phase) * TxAmplitude + ZeroLine));
}

using V2d = double __attribute__((vector_size(16)));
using V4d = double __attribute__((vector_size(32)));
using V4l = std::int64_t __attribute__((vector_size(32)));

// pi as a double; 1 and 2 times it are exact, and x - k * Pi1 is exact (Sterbenz) for the k
// picked below, since x lies within a little over pi/2 of k * pi.
constexpr double Pi1 = 3.141592653589793116;
constexpr double Pi2 = 1.2246467991473532e-16;  // pi - Pi1
constexpr double InversePi = 0.31830988618379067;

// Adding 1.5 * 2^52 to a double of magnitude below 2^51 rounds it to an integer, which then
// stands in the low bits of the sum's representation.
constexpr double RoundingShift = 6755399441055744.0;

// Taylor coefficients of sin, (-1)^n / (2n + 1)!; over |r| <= pi/2 the first term left out,
// r^21 / 21!, is below 3e-16.
constexpr double Factorial(int n) {
    return n <= 1 ? 1.0 : n * Factorial(n - 1);
}
constexpr double C(int n) {
    return (n % 2 ? -1.0 : 1.0) / Factorial(2 * n + 1);
}

// sin of four phases in [0, 2 pi): reduced by the nearest multiple k of pi to |r| <= pi/2, then
// r + r z P(z), z = r^2, with P evaluated in Estrin's scheme for a short dependency chain, and
// the sign flipped for odd k.
[[gnu::always_inline]] inline void FastSin(const V4d& x, V4d& sine) {
    const V4d shifted = x * InversePi + RoundingShift;
    const V4d k = shifted - RoundingShift;
    const V4d r = (x - k * Pi1) - k * Pi2;
    const V4d z = r * r;
    const V4d z2 = z * z;
    const V4d z4 = z2 * z2;
    const V4d b0 = (z * C(2) + C(1)) + (z * C(4) + C(3)) * z2;
    const V4d b1 = (z * C(6) + C(5)) + (z * C(8) + C(7)) * z2;
    const V4d p = (b0 + b1 * z4) + (z4 * z4) * C(9);
    const V4d s = r + (r * z) * p;
    const V4l oddK = (V4l)shifted << 63;
    const V4l flipped = (V4l)s ^ oddK;
    sine = (V4d)flipped;
}

// The samples of four phases, written to out. The value is rounded to the nearest integer n;
// unless it lies within GuardBand of n, truncation gives n, or n - 1 when the value is below n.
[[gnu::always_inline]] inline void WriteSamples(const V4d& phase, std::uint8_t* out) {
    V4d sine;
    FastSin(phase, sine);
    const V4d value = sine * TxAmplitude + ZeroLine;
    const V4d shifted = value + RoundingShift;
    const V4d distance = value - (shifted - RoundingShift);
    const V4l nearInteger = (distance < GuardBand) & (distance > -GuardBand);
    const V4l truncated = (V4l)shifted + (distance < 0.0);
    for (int j = 0; j < 4; ++j)
        out[j] = static_cast<std::uint8_t>(truncated[j]);
    if ((nearInteger[0] | nearInteger[1] | nearInteger[2] | nearInteger[3]) != 0) {
        for (int j = 0; j < 4; ++j)
            if (nearInteger[j] != 0)
                out[j] = LibmSample(phase[j]);
    }
}

// One step of the phase accumulator. The phase is kept in a vector register so that the wrap is
// a compare and select, not a branch that would be mispredicted every few samples; only lane 0
// is used.
[[gnu::always_inline]] inline double StepPhase(V2d& p, double step) {
    const V2d s = {step, 0.0};
    p = p + s;
    const V2d wrapped = p - PhaseWrap;
    p = p >= PhaseWrap ? wrapped : p;
    return p[0];
}

// Four steps, the phases collected in a vector (braced initialisers run left to right). The step
// of sample i is columnStep[column[i]].
[[gnu::always_inline]] inline void AccumulatePhases(V2d& p, const double* columnStep,
                                                    const std::uint8_t* column, V4d& phase) {
    phase = V4d{StepPhase(p, columnStep[column[0]]), StepPhase(p, columnStep[column[1]]),
                StepPhase(p, columnStep[column[2]]), StepPhase(p, columnStep[column[3]])};
}

static_assert(SamplesPerLine % 4 == 0);

// One line of samples, the step of sample i being columnStep[column[i]]. The serial phase
// accumulation of each group of four samples runs alongside the sines of the group before it,
// which do not depend on it, so the processor overlaps the two.
[[gnu::always_inline]] inline void ComposeSamplesBody(double& txPhase, const double* columnStep,
                                                      const std::uint8_t* column,
                                                      std::uint8_t* out) {
    V2d p = {txPhase, 0.0};
    V4d phase;
    AccumulatePhases(p, columnStep, column, phase);
    for (int i = 4; i < SamplesPerLine; i += 4) {
        const V4d previous = phase;
        AccumulatePhases(p, columnStep, column + i, phase);
        WriteSamples(previous, out + i - 4);
    }
    WriteSamples(phase, out + SamplesPerLine - 4);
    txPhase = p[0];
}

constexpr auto ComposeSamples = Kernel<ComposeSamplesBody>::Run;

constexpr std::array<std::uint8_t, SamplesPerLine> AllInColumnZero{};

[[gnu::always_inline]] inline void WritePhaseSamplesBody(const double* phase, std::size_t count,
                                                         std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        V4d x;
        std::memcpy(&x, phase + i, sizeof x);
        WriteSamples(x, out + i);
    }
    for (; i < count; ++i)
        out[i] = LibmSample(phase[i]);
}

constexpr auto WritePhaseSamples = Kernel<WritePhaseSamplesBody>::Run;

}  // namespace

void PhaseSamples(const double* phase, std::size_t count, std::uint8_t* out) {
    WritePhaseSamples(phase, count, out);
}

void ComposeSyncLine(Synthesiser& synth) {
    const double step = SyncStep;
    ComposeSamples(synth.TxPhase, &step, AllInColumnZero.data(), synth.ComposeCursor);
    synth.ComposeCursor += SamplesPerLine;
}

void ComposeLine(Synthesiser& synth, const TxSource& source, int row) {
    // Every column is taken once per line, in order: read its byte, and for the picture columns
    // the TestPicture flag, exactly as the per-sample loop does when it takes the column.
    double columnStep[ColumnsPerLine];
    const std::size_t first = static_cast<std::size_t>(row) * TxPictureWidth;
    for (int col = 0; col < ColumnsPerLine; ++col) {
        unsigned v = source.store->At(first + col);
        if (col <= 2) {
            columnStep[col] = SyncStep;
        } else {
            if (source.TestPicture->load(std::memory_order_relaxed) != 0)
                v = (3 * static_cast<unsigned>(col)) % 256;
            columnStep[col] = PixelStep(v);
        }
    }
    synth.TxStep = columnStep[ColumnsPerLine - 1];

    ComposeSamples(synth.TxPhase, columnStep, TxColumnGrid.columnOfSample.data(), synth.ComposeCursor);
    synth.ComposeCursor += SamplesPerLine;
}

std::size_t ComposeFrame(Synthesiser& synth, const TxSource& source, std::uint8_t* frameBuffer) {
    synth.ComposeCursor = frameBuffer;
    synth.TxPhase = 0.0;
    ComposeSyncLine(synth);
    for (int row = 0; row < PictureLinesPerFrame; ++row)
        ComposeLine(synth, source, row);
    return static_cast<std::size_t>(synth.ComposeCursor - frameBuffer);
}

}  // namespace nimbrel
