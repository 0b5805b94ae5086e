// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver, burst correlator: a bank of tone correlators over the last 137 samples, one
// per candidate burst frequency from 200 Hz below the nominal 1199.96 Hz to 200 Hz above it in
// 50 Hz steps. Each bin's score is the share of the window's power that lies in its tone, 0 to
// 1, and so does not depend on the signal's level; a burst scores near 1 when clean, noise and
// picture content score low, and a click, which spreads its power over all frequencies, lowers
// the score instead of raising it.
//
// Part of the signal core (nimbrel_core). Input: the signed samples, not clamped
// (the front end clamps only what its discriminators get). Output: per sample the
// best score over a range of bins, and which bin gave it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/rx/robust/sample_ring.h"

namespace nimbrel::robust {

inline constexpr int BurstBins = 9;
inline constexpr int CentreBin = BurstBins / 2;
inline constexpr double BinSpacingHz = 50.0;
// The frame's run of sync tone: the 132-sample burst and, in the same phase, the first line's
// 5-sample pulse. Correlating the whole run gives one sharp peak where it ends.
inline constexpr int BurstLength = 137;

// Phase step of bin k's tone, radians per sample.
double BinStep(int bin);

// The bins' state is kept in groups of four side by side, with room after the last bin for a
// group that starts at any bin; the bins past the last are never read.
inline constexpr int BurstLanes = BurstBins + 3;

struct BurstCorrelator {
    std::array<double, BurstLanes> oscRe{}, oscIm{};  // e^{-j w_k n}
    std::array<double, BurstLanes> sumRe{}, sumIm{};  // window sums of x(n) e^{-j w_k n}
    // The window's products, oldest first by ring position, for taking them out again.
    std::array<std::array<float, BurstLanes>, BurstLength> prodRe{}, prodIm{};
    std::array<std::int32_t, BurstLength> square{};
    std::int64_t energy = 0;  // sum of squares over the window, exact
    int position = 0;         // ring position of the oldest product
    std::int64_t samples = 0;
    // Bins kept up to date with every sample; the others wait until they are asked for again.
    std::array<bool, BurstBins> current{};
};

void ResetBurstCorrelator(BurstCorrelator& bc);

struct BurstScore {
    float score;  // the best bin's share of the window's power
    std::int8_t bin;
};

// The most samples whose powers BurstPowers holds.
inline constexpr std::size_t BurstBlock = 512;

// What CorrelateBursts leaves for each sample of its last call: the powers of bins lo..hi (in
// groups of four lanes from lo) and the window's energy, from which the sample's score is taken
// only when it is asked for (ScoreAt): a locked receiver looks at the scores around the bursts
// it expects, and at few others.
struct BurstPowers {
    int lo = 0, hi = 0, groups = 1;
    std::array<double, BurstBlock * 4 * ((BurstBins + 3) / 4)> power;  // sample i's at i * 4 * groups
    std::array<double, BurstBlock> norm;
};

// Feeds count samples, at most BurstBlock (the most the powers hold). Only bins lo..hi
// are updated (a locked receiver needs three of the nine); bins that were left out are first
// rebuilt from the window's samples in raw, indexed from the correlator's start.
void CorrelateBursts(BurstCorrelator& bc, const SampleRing<std::int8_t>& raw, const std::int8_t* x,
                     std::size_t count, int lo, int hi, BurstPowers& out);

// The score of the window ending at the last call's sample i: the best of bins lo..hi.
BurstScore ScoreAt(const BurstPowers& powers, std::size_t i);

}  // namespace nimbrel::robust
