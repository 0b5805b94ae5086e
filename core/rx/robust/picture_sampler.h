// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver, picture sampler: reads the 77 picture columns (3-79) of each placed line
// from the phase steps and turns them into the sender's grey scale. Column c of a line covers
// the samples from the first i >= 1.65 c to the next column's first sample (one or two); its
// value is the mean phase step over them, taken at fractional positions, less the measured
// tuning offset, and grey v is the step's place on the sender's scale PixelStep(v) =
// v * GreyStepPerLevel + BlackStep.
//
// The steps are read through a filter chosen by the measured signal-to-noise ratio, across the
// line and from the lines either side (a picture changes little from one line to the next,
// while each line's noise is its own): on a strong signal one that sharpens what the
// discriminator blurred, on a weaker one a smoothing one, wider the weaker the signal. Each is
// a Wiener filter, fitted by least squares on the channel simulator (bench/picture_filter_fit).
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

// Taps at whole-sample offsets -Reach .. Reach along a line, on the row's own line and on the
// lines 1 .. PictureFilterRows above and below it (the same taps above as below); all of them
// together, those of the other lines counted twice, sum to 1.
inline constexpr int PictureFilterReach = 6;
inline constexpr int PictureFilterRows = 2;
// The parts of a filter: the own line's taps, each distance's, and the narrow discriminator's
// on the own line (0 but in the filters for weak signals in white noise, where its narrow band
// leaves less noise).
inline constexpr int PictureFilterParts = 2 + PictureFilterRows;
using PictureFilterTaps = std::array<double, 2 * PictureFilterReach + 1>;
// The columns beside the line sync pulses, the first and the last PictureEdgeColumns of the
// picture, have taps of their own each (the pulses, which the discriminator smears into them,
// reach into each differently); the columns between share one set. Class 0 is those between,
// 1 .. 3 the first three columns, 4 .. 6 the last three.
inline constexpr int PictureEdgeColumns = 3;
inline constexpr int PictureColumnClasses = 1 + 2 * PictureEdgeColumns;
constexpr int PictureColumnClass(int column) {
    if (column < FirstPictureColumn + PictureEdgeColumns)
        return 1 + column - FirstPictureColumn;
    if (column >= ColumnsPerLine - PictureEdgeColumns)
        return 1 + PictureEdgeColumns + column - (ColumnsPerLine - PictureEdgeColumns);
    return 0;
}
struct PictureFilter {
    double fromSnrDb;  // the lowest ratio at which this filter gives the best picture
    // The grey scale read through it, grey read = gain * grey sent + offset on flat pictures:
    // near the FM threshold the noise pulls every tone towards its own middle.
    double gain, offset;
    // By column class, in the order of the parts.
    std::array<std::array<PictureFilterTaps, PictureFilterParts>, PictureColumnClasses> taps;
};

// The filter for a signal-to-noise ratio (dB in 3000 Hz), with a decibel of hysteresis around
// the one in use (its index, or -1 for none yet); returns the index into the bank.
int PictureFilterForSnr(double snrDb, int current);
// The bank's filter index; with wideNoise, for noise that is not confined to an SSB receiver's
// passband (white noise), the weakest signals' filters fitted for such noise; with ssbFiltered,
// for a signal through an SSB receiver's filter (band_edge.h), the strong signals' filters
// fitted on such signals, which sharpen the detail of the brighter tones that the filter blurs.
const PictureFilter& PictureFilterAt(int index, bool wideNoise = false, bool ssbFiltered = false);

// Whether the noise fills more than an SSB receiver's passband, from the signal-to-noise ratio
// in the passband and in the timing discriminator's band (dB): noise confined to the passband
// reads about 9 dB better in the discriminator's band, white noise 3-6 dB.
inline bool WideNoise(double passbandDb, double demodulatedDb) {
    return demodulatedDb - passbandDb < 7.5;
}

// The spread (standard deviation) of grey of rows 0 .. lines - 1 over the columns between the
// pulses' neighbours (5 .. 77).
double GreySpread(const GreyFrame& grey, int lines);
// A picture's contrast against that of the pictures the bank is fitted on: 20 log10 of its
// spread over theirs, in dB. With the same noise, a picture of less contrast has less picture
// against it, as if its signal were that much weaker.
double ContrastDb(double spread);

// Samples by which the timing discriminator's steps come after their input, where the
// picture's columns are read (a quarter sample before its nominal delay reads them best).
inline constexpr double PictureDelay = DemodulatorDelay - 0.25;
inline constexpr double NarrowPictureDelay = DiscriminatorDelay - 0.25;

// Samples rows 0 .. lines - 1 of fit's frame into grey from the timing discriminator's steps
// (and the narrow one's), through the bank's filter index; rows from lines on are left as they are.
// The grey scale is taken back as the filter of index scale reads it: the one for the measured
// ratio, since the noise pulls the tones as much whichever filter reads them (a sharper one is
// chosen for the frames that are averaged). With wideNoise, filters for noise not confined to an
// SSB receiver's passband, with ssbFiltered for a signal through an SSB receiver's filter (see
// PictureFilterAt).
void SamplePicture(const SampleRing<float>& step, const SampleRing<float>& narrow,
                   const LineFit& fit, double tuning, int lines, int filter, int scale,
                   bool wideNoise, bool ssbFiltered, GreyFrame& grey);

}  // namespace nimbrel::robust
