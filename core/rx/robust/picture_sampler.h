// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver, picture sampler: reads the 77 picture columns (3-79) of each placed line
// from the phase steps and turns them into the sender's grey scale. Column c of a line covers
// the samples from the first i >= 1.65 c to the next column's first sample (one or two); its
// value is the mean phase step over them, taken at fractional positions, less the measured
// tuning offset, and grey v is the step's place on the sender's scale PixelStep(v) =
// v * GreyStepPerLevel + BlackStep.
//
// The steps are read through a short filter along the line chosen by the signal-to-noise
// ratio: on a strong signal one that sharpens what the discriminator blurred, on a weaker one
// a smoothing one, wider the weaker the signal. An FM discriminator's noise rises with its
// frequency, so smoothing the picture takes away far more noise than picture.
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

// Taps at whole-sample offsets -Reach .. Reach, summing to 1.
inline constexpr int PictureFilterReach = 6;
using PictureFilter = std::array<double, 2 * PictureFilterReach + 1>;

// The filter for a signal-to-noise ratio (dB in 3000 Hz), with a decibel of hysteresis around
// the one in use (its index, or -1 for none yet); returns the index into the bank.
int PictureFilterForSnr(double snrDb, int current);
const PictureFilter& PictureFilterAt(int index);

// Samples by which the timing discriminator's steps come after their input, where the
// picture's columns are read (a quarter sample before its nominal delay reads them best).
inline constexpr double PictureDelay = DemodulatorDelay - 0.25;

// Samples rows 0 .. lines - 1 of fit's frame into grey from the timing discriminator's steps,
// through the bank's filter index; rows from lines on are left as they are.
//
// The columns next to the line sync pulses (the first ones after a line's own pulse, the last
// ones before the next line's) are read partly from the pulse, which the discriminator and the
// filter smear into them: on a strong signal each such column's grey is taken back through the
// straight line from the grey sent to the grey read that a clean signal of two flat greys gives
// there, found once per filter by running such a signal through the front end.
void SamplePicture(const SampleRing<float>& step, const LineFit& fit, double tuning, int lines,
                   int filter, GreyFrame& grey);

}  // namespace nimbrel::robust
