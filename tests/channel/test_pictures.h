// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures to send through the channel simulator, in TxPicture layout (80 x 60 grey).
#pragma once

#include <string_view>

#include "core/capture/frame_reduction.h"

namespace nimbrel::channel {

enum class PictureKind {
    Structured,  // bars, a ramp, a checker board and stripes: edges and flat areas of every grey
    Ramp,        // the synthesiser's grey test ramp, 3 * k at column k on every line
    Portrait,    // smooth shading: a bright disc with soft edges on a darker graded background
    Blocks,      // random grey blocks of 8 x 6 from a fixed seed
    // Photo-like scenes, generated: soft shading, textures and a few sharp edges, as a camera
    // gives them.
    Landscape,  // a graded sky with a bright sun, dark hills, a tree, textured fields
    Face,       // a head and shoulders: shaded face with eyes and mouth, hair, a lit wall
    Street,     // house fronts with windows and a door, a road in perspective, grainy
};

TxPicture MakePicture(PictureKind kind);
// The test picture squeezed into the light greys (215 +- a quarter of its contrast), as a
// photograph of a circuit board or a snowfield is.
TxPicture MakePalePicture(PictureKind kind);
std::string_view PictureName(PictureKind kind);

}  // namespace nimbrel::channel
