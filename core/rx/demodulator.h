// SPDX-License-Identifier: GPL-3.0-or-later
// Demodulator: a quadrature FM discriminator over the received 8-bit samples. A 23-tap high-pass
// filter removes DC and hum, a 1999.94 Hz local oscillator mixes the sample into a Q and an I
// delay line, two 23-tap low-pass filters remove the sum tones, and the cross product of two
// successive I/Q pairs, normalised by the power of the newer one, gives a value that settles at
// sin(w - 1.13977304) for a steady tone of w radians per sample.
//
// Every stored value is single precision; every operation is one double rounding in the written
// order (the filters' pair sums and summation orders are part of the format). The LevelTracker,
// the input's decaying peak and trough, is kept here too, as the first step of each sample.
//
// Input: signed samples (byte - 128). Output: one discriminator value per sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nimbrel {

inline constexpr int FilterTaps = 23;
inline constexpr double RxOscillatorStep = 1.13977304;
inline constexpr double RxPhaseWrap = 6.283185307;

struct LevelTracker {
    float peak = 0.0f;
    float trough = 0.0f;
};

// Decaying peak and trough: both move 0.01 per sample towards the signal and are pushed back out
// by every sample that reaches them.
void UpdateLevelTracker(LevelTracker& level, int s);

// The level bar's figure. Only the trough is divided by 255, not the difference; the bar's
// thresholds rely on this.
int InputLevel(const LevelTracker& level);

struct Demodulator {
    // Delay lines with position 0 the oldest and 22 the newest, as the filters read them.
    std::array<float, FilterTaps> highPassHistory{};
    std::array<float, FilterTaps> qLine{};
    std::array<float, FilterTaps> iLine{};
    double RxPhase = 0.0;
    float previousI = 0.0f;
    float previousQ = 0.0f;
    LevelTracker level;
};

// Sine and cosine of an oscillator phase in [0, 6.283185307), within a couple of ulps of the
// exact values. Both the per-sample and the block path mix with these, so they agree bit for bit.
void RxSinCos(double phase, double& sine, double& cosine);

double HighPass(Demodulator& demod, float x);
void StepRxOscillator(Demodulator& demod);
void MixDown(Demodulator& demod, float b);
double LowPassI(const Demodulator& demod);
double LowPassQ(const Demodulator& demod);

// One sample through the whole chain: LevelTracker, high-pass, mixer, low-pass filters and
// discriminator. Returns the value that goes on to sync detection.
float Demodulate(Demodulator& demod, int sample);

// The same as calling Demodulate for each of count samples in order, writing the values to out;
// faster, and identical bit for bit.
void DemodulateBlock(Demodulator& demod, const std::int8_t* samples, std::size_t count, float* out);

}  // namespace nimbrel
