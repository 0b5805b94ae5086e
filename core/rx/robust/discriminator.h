// Robust receiver, discriminator: the received tone's phase step per sample, from the angle
// between successive samples of the complex baseband. The signal is mixed down by the middle
// of its band (1740 Hz, halfway between the sync tone and white), low-pass filtered to the
// band's half width (the input's running mean is taken off first, as the mixer would move it
// into the band), and the angle of z(n) conj(z(n - 1)) is the step less the mixer's. The
// angle does not depend on the vector's length, so a passing dip of amplitude (at a fast change
// of tone, or from noise) does not pull the value about as a normalised cross product does.
//
// The low-pass filter's width is chosen by the signal-to-noise ratio (SetDiscriminatorWidth):
// wide and sharp on a clean signal, narrower where noise would dominate the picture.
//
// Part of the signal core (nimbrel_core). Input: signed samples. Output: the phase step of each
// sample, DiscriminatorDelay samples late.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nimbrel::robust {

inline constexpr int DiscriminatorTaps = 23;
// The filter's delay: the angle between samples n - 1 and n of the baseband is the step of
// input sample n - 11.
inline constexpr double DiscriminatorDelay = (DiscriminatorTaps - 1) / 2.0;

// Cut-off of the baseband filter: 2400, 1700, 1300 or 1000 Hz either side of the mixer.
enum class DiscriminatorWidth { Full, Wide, Medium, Narrow };

// The width that gives the best picture at a signal-to-noise ratio (dB in 3000 Hz), with a
// decibel of hysteresis around the current width.
DiscriminatorWidth WidthForSnr(double snrDb, DiscriminatorWidth current);

struct Discriminator {
    std::size_t mixerIndex = 0;  // n modulo the mixer's period
    double mean = 0.0;           // the input's running mean, taken off before mixing
    // Mixed samples, the newest last, with room to filter a block without shifting.
    std::array<float, DiscriminatorTaps - 1> historyRe{}, historyIm{};
    float previousRe = 0.0f, previousIm = 0.0f;
    DiscriminatorWidth width = DiscriminatorWidth::Full;
    std::int64_t samples = 0;
};

void SetDiscriminatorWidth(Discriminator& d, DiscriminatorWidth width);

// The phase step of each of count samples, into step.
void Discriminate(Discriminator& d, const std::int8_t* x, std::size_t count, float* step);

}  // namespace nimbrel::robust
