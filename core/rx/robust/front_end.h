// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver, front end: click clamping and the two frequency discriminators. Each sample
// is clamped to a little above the signal's running peak amplitude, so a full-scale click on a
// weak signal costs no more than one loud sample. The exact receiver's demodulator, wide, sharp
// and free of images, gives the steps in which line timing finds the pulses and from which the
// picture is read: its value is turned back into the tone's phase step (radians per sample) by
// inverting sin(w - oscillator step), the outliers of a fading I/Q vector clamped to the
// signal's band. The narrow discriminator (discriminator.h) gives the steps in which frames far
// below the FM threshold are timed together.
//
// Part of the signal core (nimbrel_core). Input: 8-bit unsigned samples. Output: per sample the
// signed sample, not clamped, and both discriminators' phase steps. The burst correlator takes
// the samples unclamped: the clamp lags a signal that starts after a quieter stretch, and the
// correlator needs no protection from clicks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/rx/demodulator.h"
#include "core/rx/robust/band_edge.h"
#include "core/rx/robust/carrier_notch.h"
#include "core/rx/robust/discriminator.h"

namespace nimbrel::robust {

// Samples between a change of tone at the input and the middle of its swing in the timing steps.
inline constexpr double DemodulatorDelay = 22.0;

struct FrontEnd {
    CarrierNotch carrier;  // a steady carrier below the picture's tones, taken out first
    BandEdge edge;         // whether the signal came through an SSB receiver's filter
    Demodulator demod;
    Discriminator narrow;
    // Running mean square of the samples; a pure tone of peak A has A * A / 2.
    double meanSquare = 0.0;
    double seen = 0.0;  // samples in the mean square, up to its length
};

// Demodulates count samples, clamped for the discriminators: signal[i] is the sample itself
// (byte - 128, a steady carrier taken out, limited to -127, not clamped), timing[i] the tone's
// phase step DemodulatorDelay samples earlier, narrow[i] the narrow one's DiscriminatorDelay
// samples earlier.
void FrontEndBlock(FrontEnd& front, const std::uint8_t* bytes, std::size_t count,
                   std::int8_t* signal, float* timing, float* narrow);

}  // namespace nimbrel::robust
