// SPDX-License-Identifier: GPL-3.0-or-later
// Windowed-sinc filter design: the Blackman-windowed sinc that the receivers' low-pass filters,
// the band-limited resamplers and the channel simulator's filters are all cut from.
//
// Frequencies are in cycles per sample (Hz / sample rate), so a design does not depend on the
// rate it runs at.
#pragma once

#include <vector>

namespace nimbrel::robust {

// The Blackman window at u in [0, 1] (0 at both ends, 1 in the middle).
double BlackmanWindow(double u);

// One tap of a Blackman-windowed ideal low-pass: the weight of a sample t samples from the
// point being formed, for a cut-off of `cutoff` cycles per sample, under a window `span`
// samples wide centred on the point (0 at |t| >= span / 2). Unnormalised: 2 fc sinc(2 fc t).
double WindowedSinc(double t, double cutoff, double span);

// count low-pass taps centred at `centre` (tap i is at t = i - centre), under a window of
// `span` samples, scaled so that they sum to 1 (gain 1 at 0 Hz). The usual symmetric design of
// an odd count N is LowPassTaps(N, fc, (N - 1) / 2.0, N - 1).
std::vector<double> LowPassTaps(int count, double cutoff, double centre, double span);

// A symmetric band-pass of an odd count of taps from low to high cycles per sample: the
// difference of two windowed low-passes, scaled to gain 1 in the middle of the band.
std::vector<double> BandPassTaps(int count, double low, double high);

}  // namespace nimbrel::robust
