// Demodulator; see demodulator.h.
#include "rx/demodulator.h"

#include <cmath>
#include <cstring>

namespace nimbrel {

namespace {

constexpr float LevelDecay = 0.01f;  // 0.00999999978 in single precision
constexpr double InverseOf255 = 1.0 / 255;

// Magnitudes of the high-pass taps at positions k and 22 - k, k = 0..10, and the centre tap.
constexpr std::array<float, 11> HighPassTap = {
    1.51617496e-05f, 0.00147775002f, 0.00494308723f, 0.00955084898f,
    0.0119925998f,   0.00689868396f, 0.0110405097f,  0.0439051688f,
    0.0880026519f,   0.1337125f,     0.168401599f,
};
constexpr float HighPassCentre = 0.818393111f;

// Magnitudes of the low-pass taps, shared by the I and Q filters.
constexpr std::array<float, 11> LowPassTap = {
    3.03486104e-05f, 0.00246771099f, 0.00400547823f, 0.00291692908f,
    0.0158854108f,   0.0132806199f,  0.0211654995f,  0.0572120696f,
    0.0243936796f,   0.111826003f,   0.283835888f,
};
constexpr float LowPassCentre = 0.363059789f;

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
    if (static_cast<float>(s) >= level.peak) level.peak = static_cast<float>(s);
    level.peak = static_cast<float>(double{level.peak} - double{LevelDecay});
    if (static_cast<float>(s) <= level.trough) level.trough = static_cast<float>(s);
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
    if (demod.RxPhase >= RxPhaseWrap) demod.RxPhase = demod.RxPhase - RxPhaseWrap;
}

void MixDown(Demodulator& demod, float b) {
    Shift(demod.qLine, static_cast<float>(double{b} * std::sin(demod.RxPhase)));
    Shift(demod.iLine, static_cast<float>(double{b} * std::cos(demod.RxPhase)));
}

double LowPassI(const Demodulator& demod) { return LowPass(demod.iLine); }
double LowPassQ(const Demodulator& demod) { return LowPass(demod.qLine); }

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

void DemodulateBlock(Demodulator& demod, const std::int8_t* samples, std::size_t count,
                     float* out) {
    for (std::size_t n = 0; n < count; ++n) out[n] = Demodulate(demod, samples[n]);
}

}  // namespace nimbrel
