// Picture assembly; see picture_assembly.h.
#include "rx/picture_assembly.h"

namespace nimbrel {

// Each line fills two picture rows, so RowCounter 5 writes rows 10 and 11. From RxRowPairs on
// nothing is drawn, but the count still advances until FrameBoundary resets it.
void StoreLine(PictureAssembly& picture) {
    if (picture.RowCounter < RxRowPairs) {
        std::uint8_t* top = picture.RxPicture.data() + 2 * picture.RowCounter * RxPictureStride;
        std::uint8_t* bottom = top + RxPictureStride;
        for (int i = 0; i < RxVisibleColumns; ++i) {
            const std::uint8_t grey = picture.RxLineStore[i];
            const int offset = 3 * (RxFirstColumn + i);
            top[offset] = top[offset + 1] = top[offset + 2] = grey;
            bottom[offset] = bottom[offset + 1] = bottom[offset + 2] = grey;
        }
    }
    ++picture.RowCounter;
}

void FrameBoundary(PictureAssembly& picture, BoundaryCause cause) {
    // Called before the reset, while RowCounter still holds the number of lines stored in the
    // ended frame.
    if (picture.frameEnded) picture.frameEnded(cause);
    picture.RowCounter = 0;
    // The request is cleared even with no repaint callback set, so it does not carry over to the
    // next boundary.
    if (picture.RepaintDue != 0) {
        if (picture.repaint) picture.repaint();
        picture.RepaintDue = 0;
    }
}

}  // namespace nimbrel
