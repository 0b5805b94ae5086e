// Robust receiver, picture sampler: reads the 77 picture columns (3-79) of each placed line
// from the phase steps and turns them into the sender's grey scale. Column c of a line covers
// the samples from the first i >= 1.65 c to the next column's first sample (one or two); its
// value is the mean phase step over them, taken at fractional positions, less the measured
// tuning offset, and grey v is the step's place on the sender's scale PixelStep(v) = v * GreyStepPerLevel + BlackStep.
//
// Part of the signal core (nimbrel_core). Input: the phase steps and the line timing. Output:
// 59 rows of 80 grey values (columns 0-2, the line sync, are 0), not yet rounded or clamped.
#pragma once

#include <array>

#include "core/rx/robust/line_timing.h"
#include "core/rx/robust/sample_ring.h"
#include "core/tx/synthesiser.h"

namespace nimbrel::robust {

inline constexpr int FirstPictureColumn = 3;

// Grey values of one frame as the sender sent them, row r of 59, column c of 80.
using GreyFrame = std::array<float, PictureLinesPerFrame * ColumnsPerLine>;

// The grey level of a received phase step, once the tuning offset is taken out.
inline double GreyOfStep(double step) {
    return (step - BlackStep) / GreyStepPerLevel;
}

// Samples rows 0 .. lines - 1 of fit's frame into grey from steps that come delay samples after
// their input; rows from lines on are left as they are.
void SamplePicture(const SampleRing<float>& step, double delay, const LineFit& fit, double tuning,
                   int lines, GreyFrame& grey);

}  // namespace nimbrel::robust
