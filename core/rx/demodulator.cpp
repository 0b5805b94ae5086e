// SPDX-License-Identifier: GPL-3.0-or-later
// Demodulator; see demodulator.h.
//
// Demodulate is the chain written out for one sample. DemodulateBlock does the same arithmetic
// for a run of samples stage by stage: the LevelTracker and the oscillator phase serially (each
// depends on the one before), then the high-pass filter, the sine and cosine, the products, the
// low-pass filters and the discriminator across the samples, four at a time, since each sample's
// arithmetic there depends only on its inputs. The delay lines are kept as contiguous arrays with
// the history in front, so nothing is shifted per sample; every operation and its rounding is
// the same as in Demodulate, so the values are equal bit for bit.
#include "core/rx/demodulator.h"

#include <cmath>
#include <cstring>

#include "core/simd_dispatch.h"

namespace nimbrel {

namespace {

constexpr float LevelDecay = 0.01f;  // 0.00999999978 in single precision
constexpr double InverseOf255 = 1.0 / 255;

// Magnitudes of the high-pass taps at positions k and 22 - k, k = 0..10, and the centre tap.
constexpr std::array<float, 11> HighPassTap = {
    1.51617496e-05f, 0.00147775002f, 0.00494308723f, 0.00955084898f, 0.0119925998f, 0.00689868396f,
    0.0110405097f,   0.0439051688f,  0.0880026519f,  0.1337125f,     0.168401599f,
};
constexpr float HighPassCentre = 0.818393111f;

// Magnitudes of the low-pass taps, shared by the I and Q filters.
constexpr std::array<float, 11> LowPassTap = {
    3.03486104e-05f, 0.00246771099f, 0.00400547823f, 0.00291692908f, 0.0158854108f, 0.0132806199f,
    0.0211654995f,   0.0572120696f,  0.0243936796f,  0.111826003f,   0.283835888f,
};
constexpr float LowPassCentre = 0.363059789f;

// The vector helpers below are always inlined, so how a vector would be passed between functions
// compiled for different instruction sets never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

using V2d = double __attribute__((vector_size(16)));
using V4d = double __attribute__((vector_size(32)));
using V4f = float __attribute__((vector_size(16)));

// Sine and cosine: the phase is reduced by the nearest multiple k of pi/2 to |r| <= pi/4, both
// Taylor polynomials are taken of r, and the quadrant k mod 4 picks and signs them.
// PiOver2High, the double nearest pi/2, has only 50 significant bits, so k * PiOver2High is exact
// for k <= 4, and so is x minus it (x lies within pi/4 of it); PiOver2Low is the next 53 bits.
constexpr double PiOver2High = 1.5707963267948966;  // 0x1.921fb54442d18p+0
constexpr double PiOver2Low = 6.123233995736766e-17;
constexpr double TwoOverPi = 0.6366197723675814;
constexpr double RoundingShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to integer

constexpr double Factorial(int n) {
    return n <= 1 ? 1.0 : n * Factorial(n - 1);
}
// Taylor coefficients (-1)^n / (2n + 1)! of sin and (-1)^n / (2n)! of cos. Over |r| <= pi/4
// the first terms left out, r^19 / 19! and r^20 / 20!, are below 1e-19.
constexpr double S(int n) {
    return (n % 2 ? -1.0 : 1.0) / Factorial(2 * n + 1);
}
constexpr double K(int n) {
    return (n % 2 ? -1.0 : 1.0) / Factorial(2 * n);
}

template <class V>
[[gnu::always_inline]] inline void SinCosKernel(const V& x, V& sine, V& cosine) {
    using L = decltype(x < x);  // the integer vector of the same shape
    const V shifted = x * TwoOverPi + RoundingShift;
    const V k = shifted - RoundingShift;
    const V r = (x - k * PiOver2High) - k * PiOver2Low;
    const V z = r * r;
    const V z2 = z * z;
    const V z4 = z2 * z2;
    // sin r = r + r z P(z), P in Estrin's form.
    const V ps = ((z * S(2) + S(1)) + (z * S(4) + S(3)) * z2) +
                 ((z * S(6) + S(5)) + (z * S(8) + S(7)) * z2) * z4;
    const V s = r + (r * z) * ps;
    // cos r = 1 - z/2 + z^2 Q(z); the rounding error of 1 - z/2 is added back exactly.
    const V pc = ((z * K(3) + K(2)) + (z * K(5) + K(4)) * z2) +
                 ((z * K(7) + K(6)) + (z * K(9) + K(8)) * z2) * z4;
    const V half = z * 0.5;
    const V w = 1.0 - half;
    const V c = w + (((1.0 - w) - half) + z2 * pc);
    // Quadrant n = k mod 4: sin x is s, c, -s, -c and cos x is c, -s, -c, s.
    const L n = (L)shifted;
    const L swap = (n & 1) != 0;
    const L sinSign = (n & 2) << 62;
    const L cosSign = ((n + 1) & 2) << 62;
    sine = (V)((L)(swap ? c : s) ^ sinSign);
    cosine = (V)((L)(swap ? s : c) ^ cosSign);
}

// Pair term of a symmetric filter: the pair is added first and multiplied once.
inline double Pair(const std::array<float, FilterTaps>& line, int k, float tap) {
    return (double{line[k]} + double{line[22 - k]}) * double{tap};
}

inline void Shift(std::array<float, FilterTaps>& line, float newest) {
    std::memmove(line.data(), line.data() + 1, (FilterTaps - 1) * sizeof(float));
    line[22] = newest;
}

// The low-pass sum, strictly left to right with the signs of the taps.
inline double LowPass(const std::array<float, FilterTaps>& line) {
    const auto& c = LowPassTap;
    double y = Pair(line, 10, c[10]);
    y = y + Pair(line, 9, c[9]);
    y = y - Pair(line, 8, c[8]);
    y = y - Pair(line, 7, c[7]);
    y = y - Pair(line, 6, c[6]);
    y = y + Pair(line, 5, c[5]);
    y = y + Pair(line, 4, c[4]);
    y = y + Pair(line, 3, c[3]);
    y = y - Pair(line, 2, c[2]);
    y = y - Pair(line, 1, c[1]);
    y = y - Pair(line, 0, c[0]);
    y = y + double{line[11]} * double{LowPassCentre};
    return y;
}

}  // namespace

void UpdateLevelTracker(LevelTracker& level, int s) {
    if (static_cast<float>(s) >= level.peak)
        level.peak = static_cast<float>(s);
    level.peak = static_cast<float>(double{level.peak} - double{LevelDecay});
    if (static_cast<float>(s) <= level.trough)
        level.trough = static_cast<float>(s);
    level.trough = static_cast<float>(double{level.trough} + double{LevelDecay});
}

int InputLevel(const LevelTracker& level) {
    return static_cast<int>(double{level.peak} - double{level.trough} * InverseOf255);
}

double HighPass(Demodulator& demod, float x) {
    auto& h = demod.highPassHistory;
    Shift(h, x);
    const auto& c = HighPassTap;
    // The negative taps (positions 6..16 but the centre) are summed first and subtracted once.
    double s = Pair(h, 10, c[10]);
    s = s + Pair(h, 9, c[9]);
    s = s + Pair(h, 8, c[8]);
    s = s + Pair(h, 7, c[7]);
    s = s + Pair(h, 6, c[6]);
    double y = Pair(h, 5, c[5]) - s;
    y = y + Pair(h, 4, c[4]);
    y = y + Pair(h, 3, c[3]);
    y = y + Pair(h, 2, c[2]);
    y = y + Pair(h, 1, c[1]);
    y = y + Pair(h, 0, c[0]);
    y = y + double{h[11]} * double{HighPassCentre};
    return y;
}

void StepRxOscillator(Demodulator& demod) {
    demod.RxPhase = demod.RxPhase + RxOscillatorStep;
    if (demod.RxPhase >= RxPhaseWrap)
        demod.RxPhase = demod.RxPhase - RxPhaseWrap;
}

void RxSinCos(double phase, double& sine, double& cosine) {
    const V2d x = {phase, phase};
    V2d s, c;
    SinCosKernel(x, s, c);
    sine = s[0];
    cosine = c[0];
}

void MixDown(Demodulator& demod, float b) {
    double sine, cosine;
    RxSinCos(demod.RxPhase, sine, cosine);
    Shift(demod.qLine, static_cast<float>(double{b} * sine));
    Shift(demod.iLine, static_cast<float>(double{b} * cosine));
}

double LowPassI(const Demodulator& demod) {
    return LowPass(demod.iLine);
}
double LowPassQ(const Demodulator& demod) {
    return LowPass(demod.qLine);
}

float Demodulate(Demodulator& demod, int sample) {
    const float x = static_cast<float>(sample);
    UpdateLevelTracker(demod.level, sample);
    const float b = static_cast<float>(HighPass(demod, x));
    StepRxOscillator(demod);
    MixDown(demod, b);
    const float i = static_cast<float>(LowPassI(demod));
    const double q = LowPassQ(demod);
    const float qs = static_cast<float>(q);
    // The Q term uses the unrounded q times the rounded Q.
    const double d = q * double{qs} + double{i} * double{i};
    float value = 0.0f;
    if (d != 0.0) {
        value = static_cast<float>(
            (double{demod.previousQ} * double{i} - double{demod.previousI} * double{qs}) / d);
    }
    demod.previousI = i;
    demod.previousQ = qs;
    return value;
}

namespace {

constexpr std::size_t Chunk = 512;   // samples per pass of the block stages
constexpr std::size_t History = 22;  // delay-line values in front of a chunk

// Working arrays of one chunk. A delay line holds the 22 values before the chunk, then one value
// per sample; the 23 values sample j sees, oldest first, are line[j] .. line[j + 22]. The vector
// stages run in groups of four, so the arrays have room for a partial last group.
struct ChunkBuffers {
    alignas(32) float x[History + Chunk + 4];
    alignas(32) float q[History + Chunk + 4];
    alignas(32) float i[History + Chunk + 4];
    alignas(32) double phase[Chunk + 4];
    alignas(32) float b[Chunk + 4];
    alignas(32) float lowI[Chunk + 4 + 1];  // [0] is the previous sample's I
    alignas(32) float lowQ[Chunk + 4 + 1];
    alignas(32) double lowQUnrounded[Chunk + 4];
};

// Element by element rather than __builtin_convertvector, which GCC splits into halves here.
[[gnu::always_inline]] inline V4d Widen(const V4f& f) {
    return V4d{f[0], f[1], f[2], f[3]};
}

[[gnu::always_inline]] inline V4d Load4(const float* p) {
    V4f f;
    std::memcpy(&f, p, sizeof f);
    return Widen(f);
}

[[gnu::always_inline]] inline void Store4(float* p, const V4d& v) {
    const V4f f = __builtin_convertvector(v, V4f);
    std::memcpy(p, &f, sizeof f);
}

// Pair term of samples j .. j + 3 of a line: added first, multiplied once.
[[gnu::always_inline]] inline V4d Pair4(const float* line, int k, float tap) {
    return (Load4(line + k) + Load4(line + 22 - k)) * double{tap};
}

// HighPass for samples j .. j + 3, the terms in the order of HighPass.
[[gnu::always_inline]] inline V4d HighPass4(const float* h) {
    const auto& c = HighPassTap;
    V4d s = Pair4(h, 10, c[10]);
    s = s + Pair4(h, 9, c[9]);
    s = s + Pair4(h, 8, c[8]);
    s = s + Pair4(h, 7, c[7]);
    s = s + Pair4(h, 6, c[6]);
    V4d y = Pair4(h, 5, c[5]) - s;
    y = y + Pair4(h, 4, c[4]);
    y = y + Pair4(h, 3, c[3]);
    y = y + Pair4(h, 2, c[2]);
    y = y + Pair4(h, 1, c[1]);
    y = y + Pair4(h, 0, c[0]);
    y = y + Load4(h + 11) * double{HighPassCentre};
    return y;
}

// LowPass for samples j .. j + 3, strictly left to right as in LowPass.
[[gnu::always_inline]] inline V4d LowPass4(const float* line) {
    const auto& c = LowPassTap;
    V4d y = Pair4(line, 10, c[10]);
    y = y + Pair4(line, 9, c[9]);
    y = y - Pair4(line, 8, c[8]);
    y = y - Pair4(line, 7, c[7]);
    y = y - Pair4(line, 6, c[6]);
    y = y + Pair4(line, 5, c[5]);
    y = y + Pair4(line, 4, c[4]);
    y = y + Pair4(line, 3, c[3]);
    y = y - Pair4(line, 2, c[2]);
    y = y - Pair4(line, 1, c[1]);
    y = y - Pair4(line, 0, c[0]);
    y = y + Load4(line + 11) * double{LowPassCentre};
    return y;
}

// The stages that run across samples, for n samples whose inputs (x, phase) are in place.
[[gnu::always_inline]] inline void FilterChunkBody(ChunkBuffers& w, std::size_t n, float* out) {
    const std::size_t groups = (n + 3) / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t j = 4 * g;
        // High-pass, then the products with the oscillator's sine and cosine.
        const V4d b = Widen(__builtin_convertvector(HighPass4(w.x + j), V4f));
        V4d phase, sine, cosine;
        std::memcpy(&phase, w.phase + j, sizeof phase);
        SinCosKernel(phase, sine, cosine);
        Store4(w.q + History + j, b * sine);
        Store4(w.i + History + j, b * cosine);
    }
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t j = 4 * g;
        const V4d q = LowPass4(w.q + j);
        Store4(w.lowI + 1 + j, LowPass4(w.i + j));
        Store4(w.lowQ + 1 + j, q);
        std::memcpy(w.lowQUnrounded + j, &q, sizeof q);
    }
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t j = 4 * g;
        const V4d i = Load4(w.lowI + 1 + j);
        const V4d qs = Load4(w.lowQ + 1 + j);
        V4d q;
        std::memcpy(&q, w.lowQUnrounded + j, sizeof q);
        // The Q term uses the unrounded q times the rounded Q.
        const V4d d = q * qs + i * i;
        const V4d numerator = Load4(w.lowQ + j) * i - Load4(w.lowI + j) * qs;
        const auto nonZero = d != 0.0;
        const V4d value = nonZero ? numerator / (nonZero ? d : 1.0) : 0.0;
        alignas(16) float v[4];
        Store4(v, value);
        const std::size_t m = n - j < 4 ? n - j : 4;
        std::memcpy(out + j, v, m * sizeof(float));
    }
}

constexpr auto FilterChunk = Kernel<FilterChunkBody>::Run;

}  // namespace

void DemodulateBlock(Demodulator& demod, const std::int8_t* samples, std::size_t count,
                     float* out) {
    ChunkBuffers w;
    while (count > 0) {
        const std::size_t n = count < Chunk ? count : Chunk;
        // The delay lines' newest 22 values go in front of the chunk.
        std::memcpy(w.x, demod.highPassHistory.data() + 1, History * sizeof(float));
        std::memcpy(w.q, demod.qLine.data() + 1, History * sizeof(float));
        std::memcpy(w.i, demod.iLine.data() + 1, History * sizeof(float));
        w.lowI[0] = demod.previousI;
        w.lowQ[0] = demod.previousQ;

        // The serial stages: LevelTracker and oscillator phase, two independent chains.
        V2d p = {demod.RxPhase, 0.0};
        for (std::size_t j = 0; j < n; ++j) {
            UpdateLevelTracker(demod.level, samples[j]);
            w.x[History + j] = static_cast<float>(samples[j]);
            // StepRxOscillator, with the wrap as a compare and select rather than a branch.
            p = p + RxOscillatorStep;
            const V2d wrapped = p - RxPhaseWrap;
            p = p >= RxPhaseWrap ? wrapped : p;
            w.phase[j] = p[0];
        }
        demod.RxPhase = p[0];
        for (std::size_t j = n; j < n + 4; ++j) {  // the partial last group's spare lanes
            w.x[History + j] = 0.0f;
            w.phase[j] = 0.0;
        }

        FilterChunk(w, n, out);

        // The delay lines as sample n - 1 left them, and its low-pass outputs.
        std::memcpy(demod.highPassHistory.data(), w.x + n - 1, FilterTaps * sizeof(float));
        std::memcpy(demod.qLine.data(), w.q + n - 1, FilterTaps * sizeof(float));
        std::memcpy(demod.iLine.data(), w.i + n - 1, FilterTaps * sizeof(float));
        demod.previousI = w.lowI[n];
        demod.previousQ = w.lowQ[n];

        samples += n;
        out += n;
        count -= n;
    }
}

}  // namespace nimbrel
