// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver, narrow discriminator: the received tone's phase step per sample, from the
// angle between successive samples of the complex baseband. The signal is mixed down by the
// middle of its band (1740 Hz, halfway between the sync tone and white), low-pass filtered to
// 1000 Hz either side (the input's running mean is taken off first, as the mixer would move it
// into the band), and the angle of z(n) conj(z(n - 1)) is the step less the mixer's. The angle
// does not depend on the vector's length, so a passing dip of amplitude does not pull the value
// about as a normalised cross product does. The mixer's image (the tones mirrored about -1740
// Hz, 2900 Hz and more away) lies far outside the filter.
//
// Far below the FM threshold its narrow band leaves far less noise on the line pulses than the
// timing discriminator's, so frames timed together are timed from it.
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

struct Discriminator {
    std::size_t mixerIndex = 0;  // n modulo the mixer's period
    double mean = 0.0;           // the input's running mean, taken off before mixing
    // Mixed samples, the newest last, with room to filter a block without shifting.
    std::array<float, DiscriminatorTaps - 1> historyRe{}, historyIm{};
    float previousRe = 0.0f, previousIm = 0.0f;
};

// The phase step of each of count samples, into step.
void Discriminate(Discriminator& d, const std::int8_t* x, std::size_t count, float* step);

}  // namespace nimbrel::robust
