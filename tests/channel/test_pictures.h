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
};

TxPicture MakePicture(PictureKind kind);
std::string_view PictureName(PictureKind kind);

}  // namespace nimbrel::channel
