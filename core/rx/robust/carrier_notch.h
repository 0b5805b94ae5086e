// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver, carrier notch: finds a steady carrier on the frequency below the picture's
// tones and takes it out with a narrow notch before the discriminators. Below black (1500 Hz)
// the sender sends only its sync tone, in short pulses and bursts whose phase wanders with the
// picture; a carrier there (another station's, a birdie) beats with the sync tone and the
// picture's darker tones alike, and moves both the line timing and the grey of dark pictures.
//
// Detection: the input is mixed down around the band 300-1450 Hz, low-passed and decimated,
// and a Hann-windowed FFT of about 1.5 s is taken of every other 1.5 s. A carrier is a line in
// it far above the bins around it and strong against the whole input; only once it stands at
// the same frequency in two such blocks in a row (steady, through bursts and picture alike) is
// it notched, and the notch is dropped after two blocks without it. Without a carrier the
// samples pass through unchanged.
//
// Part of the signal core (nimbrel_core). Input and output: signed samples (byte - 128).
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace nimbrel::robust {

inline constexpr double CarrierLowestHz = 300.0;
inline constexpr double CarrierHighestHz = 1450.0;

struct CarrierNotch {
    CarrierNotch();
    // Where the mixer down to the middle of the searched band stands in its period.
    std::size_t mixerPhase = 0;
    // The low-pass's input history (mixed samples): a ring of its taps' length, each sample
    // stored twice, so that the newest taps' worth always stands in one piece.
    std::vector<std::complex<double>> mixed;
    std::size_t next = 0;
    std::size_t sinceOutput = 0;
    // The decimated samples of the block being gathered and the block's input power.
    std::vector<std::complex<double>> block;
    double blockPower = 0.0;
    // Input samples still to pass before the next block is gathered: one block in two is
    // searched, which halves the search's cost and still sees a carrier within 4.5 s.
    std::size_t skip = 0;
    // The last block's line (Hz, 0 for none), blocks in a row at it and blocks without it.
    double candidateHz = 0.0;
    int seen = 0;
    int missed = 0;
    // The notch in use (0 Hz: none) and its state (second-order IIR).
    double notchHz = 0.0;
    double b1 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// Takes a steady carrier out of count samples in place.
void CarrierNotchBlock(CarrierNotch& notch, int* samples, std::size_t count);

}  // namespace nimbrel::robust
