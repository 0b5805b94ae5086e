// SPDX-License-Identifier: GPL-3.0-or-later
// Picture assembly: the RxLineStore that sync detection writes grey levels into, and the
// RxPicture (160 x 120, 3 bytes per pixel blue-green-red, top row first) that each completed
// line is copied into as two rows, columns 15 to 144. FrameBoundary restarts the rows at the top
// and, at most once per periodic tick (RepaintDue), asks the picture window to repaint.
//
// Sync detection (sync.h) drives this stage through WriteLinePosition, StoreLine and
// FrameBoundary, so another sync detector can reuse it as it is.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace nimbrel {

inline constexpr int RxLineStoreSize = 133;
inline constexpr int RxVisibleColumns = 130;
inline constexpr int RxPictureWidth = 160;
inline constexpr int RxPictureHeight = 120;
inline constexpr int RxPictureStride = RxPictureWidth * 3;  // 480
inline constexpr int RxPictureBytes = RxPictureStride * RxPictureHeight;  // 57600
inline constexpr int RxFirstColumn = 15;
inline constexpr int RxRowPairs = 60;

// Why a frame boundary happened: a vertical sync, or 60 lines without one.
enum class BoundaryCause { VerticalSync, LineCount };

struct PictureAssembly {
    std::array<std::uint8_t, RxLineStoreSize> RxLineStore{};
    std::array<std::uint8_t, RxPictureBytes> RxPicture{};
    std::int32_t RowCounter = 0;
    int RepaintDue = 0;

    // Paints the picture window from the RxPicture before returning; called by FrameBoundary
    // while RepaintDue is set.
    std::function<void()> repaint;
    // Called at every frame boundary, before anything else, with the RxPicture as the ended
    // frame left it (the command-line decoder and auto-save use this).
    std::function<void(BoundaryCause)> frameEnded;
};

inline void WriteLinePosition(PictureAssembly& picture, int position, std::uint8_t grey) {
    picture.RxLineStore[position] = grey;
}

void StoreLine(PictureAssembly& picture);
void FrameBoundary(PictureAssembly& picture, BoundaryCause cause);

}  // namespace nimbrel
