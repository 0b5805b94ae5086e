// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver, line timing: places the lines of one frame from all of its line sync pulses
// together. Every picture line opens with 5 samples of the sync tone; each sample's phase step
// is turned into a sync likeness (1 at the sync tone, 0 at black, below 0 for brighter tones,
// clamped), and the likeness over the 5 pulse samples of every line is summed for a range of
// frame offsets and, when the line period is not yet known, of line-period corrections. The
// best sum places every line at once, to a fraction of a sample: one noisy or missing pulse
// cannot tear the picture, and the picture's content cannot pull a line off its place.
//
// Part of the signal core (nimbrel_core). Input: the phase steps, the burst's estimate of the
// frame start and the line period. Output: the refined frame start and line period.
#pragma once

#include <vector>

#include "core/rx/robust/front_end.h"
#include "core/rx/robust/sample_ring.h"

namespace nimbrel::robust {

struct LineSearch {
    double frameStart = 0.0;  // first sample of the frame (the burst), fractional
    double linePeriod = 132.0;
    double tuning = 0.0;    // received sync tone's step minus the nominal one
    double radius = 8.0;    // frame offsets searched either side, samples
    double maxSlope = 0.0;  // line-period corrections searched either side, samples
    int lines = 59;         // picture lines received, from the first
    // Samples by which the phase steps lag the signal: the timing discriminator's delay unless
    // the pulses are timed in another one.
    double delay = DemodulatorDelay;
    // Keep the pulse profile; only with no line-period search (maxSlope 0).
    bool profile = false;
    // The weight of each pulse's first and last sample in its sum. The demodulator blurs them
    // with the picture tone beside the pulse, by more for a tone farther from the sync tone, so
    // at full weight they pull the fit toward the darker side, by up to a sample (a test ramp's
    // lines, white before the pulse and black after it, were placed 0.3 samples late and their
    // last column read dark). At about half weight the fit hardly depends on the picture beside the
    // pulse, but the sum has less of the pulse against noise: for strong signals.
    double edgeWeight = 1.0;
};

// How sync-like the pulses are for each frame offset searched, per pulse sample less the mean
// over the offsets, so that a frame without pulses adds nothing when profiles are summed. Value
// i is for the middle line starting at middleStart + i * step.
struct PulseProfile {
    double middleStart = 0.0;
    double step = 0.25;
    std::vector<float> values;
};

struct LineFit {
    double frameStart = 0.0;
    double linePeriod = 132.0;
    // Where the middle line of those fitted starts: the fit's most precise time, which an error
    // of the line period does not move.
    double middleLine = 30.0;
    double middleStart = 0.0;
    // How much more sync-like the pulses are at the best fit than a few samples away, per pulse
    // sample: about 1 for a clean signal, near 0 where there are no pulses.
    double contrast = 0.0;
    PulseProfile profile;  // when asked for
    // Samples by which picture line k (1-59) lies off the fitted line, index k - 1: on a
    // two-path channel the stronger path changes within a frame, and the lines it carries are
    // placed where its pulses are. Empty for none.
    std::vector<double> pathOffsets;
};

LineFit FitLines(const SampleRing<float>& step, const LineSearch& search);

// Sample position of the first sample of picture line k (1-59; 0 is the burst).
inline double LineStart(const LineFit& fit, int k) {
    const auto i = static_cast<std::size_t>(k - 1);
    return fit.frameStart + k * fit.linePeriod +
           (k >= 1 && i < fit.pathOffsets.size() ? fit.pathOffsets[i] : 0.0);
}

// The pulses' sync likeness summed over picture lines first to last (1-59) of a frame starting
// at frameStart with lines of linePeriod; search gives the tuning, the delay and the edge weight.
double PulseSum(const SampleRing<float>& step, const LineSearch& search, double frameStart,
                double linePeriod, int first, int last);

// On a two-path channel, whose paths' frame starts are known (paths, the first the one followed),
// each run of a few lines is placed on the path whose pulses stand out most there against the
// end of the line before, where that is clearly another one than the whole frame's fit: fills
// fit.pathOffsets. search gives the tuning, the delay and the edge weight of the steps given;
// lines the picture lines received.
void FollowPaths(const SampleRing<float>& step, const LineSearch& search,
                 const std::vector<double>& paths, int lines, LineFit& fit);

}  // namespace nimbrel::robust
