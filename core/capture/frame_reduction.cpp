// SPDX-License-Identifier: GPL-3.0-or-later
// Frame reduction; see frame_reduction.h.
#include "core/capture/frame_reduction.h"

namespace nimbrel {

// The frame must hold 57600 bytes; the bounds test keeps the last read at byte 57599. Bytes 10, 10
// and 12 give 32 / 3 = 10.
std::uint8_t CameraPixelGrey(const std::uint8_t* frame, int x, int y) {
    if (x < 0 || y < 0 || x >= CameraWidth || y >= CameraHeight) return 0;
    const std::uint8_t* pixel = frame + 3 * (CameraWidth * y + x);
    return static_cast<std::uint8_t>((unsigned{pixel[0]} + pixel[1] + pixel[2]) / 3);
}

void ReduceCameraFrame(const std::uint8_t* frame, TxPicture& picture) {
    for (int x = 0; x < TxPictureWidth; ++x) {
        for (int j = 0; j < CameraHeight; j += 2) {
            const unsigned sum = unsigned{CameraPixelGrey(frame, 2 * x, j)} +
                                 CameraPixelGrey(frame, 2 * x, j + 1) +
                                 CameraPixelGrey(frame, 2 * x + 1, j) +
                                 CameraPixelGrey(frame, 2 * x + 1, j + 1);
            // Turns the rows over: j = 0 goes to row 59 and j = 118 to row 0.
            picture[(59 - j / 2) * TxPictureWidth + x] = static_cast<std::uint8_t>(sum / 4);
        }
    }
}

// Stops after 4800 bytes whatever the length, but returns the length asked for. Each byte is
// stored atomically, the picture as a whole is not.
std::size_t StoreTxPicture(TxFrameStore& store, const std::uint8_t* source, std::size_t length) {
    for (std::size_t i = 0; i < length && i < TxPictureBytes; ++i)
        store.bytes[i].store(source[i], std::memory_order_relaxed);
    return length;
}

}  // namespace nimbrel
