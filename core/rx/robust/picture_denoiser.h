// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver, picture denoiser: takes the noise out of one frame's grey picture where the
// picture has little of its own, by shrinking the coefficients of small blocks in the
// two-dimensional cosine transform (DCT-II, orthonormal).
//
// A picture's blocks are mostly smooth: their energy is in few coefficients, while the noise
// the picture filter leaves is spread over all of them. Each coefficient of each block is kept
// by a Wiener gain, p / (p + sigma^2), as far as it stands out of its frequency's noise (p its
// power c^2, or with pooling that averaged with the same frequency's power in the blocks around
// it), and the overlapping blocks' estimates are averaged (a block weighted the less the more it keeps).
// The noise of each frequency is measured on the frame itself, from the median size of that
// coefficient over the frame's blocks: the picture filter shapes the noise differently at every
// signal-to-noise ratio and on every channel, and at any one frequency most blocks of a picture
// hold little. Edges keep their large coefficients and stay sharp; flat parts lose their grain.
//
// On a picture clean enough for it, a second pass denoises each block together with the
// blocks most like it (block matching, see DenoisePicture's matched).
//
// On a signal read through the sharper filters that pass also undoes what blur is left: the
// discriminator and the picture filter take much of a line's fine detail, and what stands out
// of the noise can be given back. Each coefficient c of frequency f of a group is then kept as
// c phi_f(g), g its Wiener gain, phi_f a line through three points of g (0, 1/2 and 1) fitted
// by least squares on generated scenes (bench/picture_shrink_fit): above 1 where a clear
// coefficient of a blurred frequency is kept, and a shrink of its own for each frequency where
// the plain gain keeps too much or too little.
//
// It is not linear, so it is a stage of its own after the sampler. The caller scales the noise
// by the measured signal-to-noise ratio, to none on a strong signal, where the picture passes as
// it is (the median of a clean picture's fine detail is not noise).
//
// Part of the signal core (nimbrel_core). Input and output: the sampler's GreyFrame, rows
// 0 .. lines - 1, columns FirstPictureColumn .. 79; the other columns and rows are left alone.
#pragma once

#include <array>

#include "core/rx/robust/picture_sampler.h"

namespace nimbrel::robust {

// Rows and columns of a block, and the step between blocks.
inline constexpr int DenoiseBlock = 8;
inline constexpr int DenoiseStep = 4;

// Denoises rows 0 .. lines - 1 of grey against multiple times the noise measured on them (1:
// as measured); with multiple 0, or fewer lines than a block, grey stays as it is. pooled (0 ..
// 1) is how far each coefficient's power, which its gain reads, is taken as the mean over its
// block and the blocks around it: far below the FM threshold one coefficient's size alone tells
// picture from noise badly (a noise peak in a flat part kept, a weak line of detail lost), and
// detail goes on into the blocks around it where noise does not.
//
// matched (0 .. 1) is how far the picture is taken on from there by a second pass over groups
// of alike blocks (block matching): each block is denoised together with the blocks of the
// picture most like it, which tells repeated detail (a row of windows, the length of an edge)
// from noise far better than one block's coefficients can. It needs a first picture to find
// alike blocks on, clean enough that its likeness is the picture's and not the noise's: far
// below the FM threshold it finds noise alike and keeps it.
//
// deblur (0 .. 1) is how far the matched pass shrinks each coefficient by the fitted phi_f
// rather than by its plain gain g: the fit is made on frames read through the sharper filters
// with the denoiser in full, where the caller gives 1. Without the matched pass it does nothing.
void DenoisePicture(GreyFrame& grey, int lines, double multiple, double pooled = 0.0,
                    double matched = 0.0, double deblur = 0.0);

// The shrink of each frequency f = 8 v + u (v down, u across) as its values at the gains 0, 1/2
// and 1 (between them it is a straight line).
inline constexpr int ShrinkPoints = 3;
using ShrinkTable = std::array<std::array<float, DenoiseBlock * DenoiseBlock>, ShrinkPoints>;
// The plain shrink, phi_f(g) = g, and the fitted one.
ShrinkTable PlainShrink();
const ShrinkTable& FittedShrink();
// The denoiser with a shrink of the caller's (for the fit, which reads how each point of each
// frequency's shrink makes the picture: the picture is affine in the table, the first pass's
// part of it (1 - matched) not depending on it).
void DenoisePictureWith(GreyFrame& grey, int lines, double multiple, double pooled,
                        double matched, const ShrinkTable& shrink);

}  // namespace nimbrel::robust
