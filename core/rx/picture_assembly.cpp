// SPDX-License-Identifier: GPL-3.0-or-later
// Picture assembly; see picture_assembly.h.
#include "core/rx/picture_assembly.h"

#include <cstring>

namespace nimbrel {

void StoreLine(PictureAssembly& picture) {
    // Lines after the 60th are still counted but not stored, which keeps the copies inside the
    // picture.
    if (picture.RowCounter < RxRowPairs) {
        // The 130 grey pixels are laid out once, then copied into both rows.
        std::uint8_t pixels[3 * RxVisibleColumns];
        for (int i = 0; i < RxVisibleColumns; ++i) {
            const std::uint8_t grey = picture.RxLineStore[i];
            pixels[3 * i] = pixels[3 * i + 1] = pixels[3 * i + 2] = grey;
        }
        // For the last stored line, RowCounter 59, top is at 118 * 480 + 45 = 56685, and its
        // second row ends at byte 57555 of 57600.
        std::uint8_t* top =
            picture.RxPicture.data() + 2 * picture.RowCounter * RxPictureStride + 3 * RxFirstColumn;
        std::memcpy(top, pixels, sizeof pixels);
        std::memcpy(top + RxPictureStride, pixels, sizeof pixels);
    }
    ++picture.RowCounter;
}

void FrameBoundary(PictureAssembly& picture, BoundaryCause cause) {
    if (picture.frameEnded)
        picture.frameEnded(cause);
    // Reset only after frameEnded has run, so RowCounter still holds the ended frame's line count
    // during that call.
    picture.RowCounter = 0;
    if (picture.RepaintDue != 0) {
        if (picture.repaint)
            picture.repaint();
        picture.RepaintDue = 0;
    }
}

}  // namespace nimbrel
