// SPDX-License-Identifier: GPL-3.0-or-later
// Frame reduction: turns a 160 x 120 camera frame of 24-bit pixels (bottom row first, as a capture
// driver delivers it) into the 80 x 60 grey TxPicture, top row first, by averaging the three
// bytes of each pixel and then each 2 x 2 block, both with truncating integer division; and
// copies the TxPicture into the TxFrameStore that the synthesiser reads.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nimbrel {

inline constexpr int CameraWidth = 160;
inline constexpr int CameraHeight = 120;
inline constexpr std::size_t CameraFrameBytes = CameraWidth * CameraHeight * 3;  // 57600
inline constexpr int TxPictureWidth = 80;
inline constexpr int TxPictureHeight = 60;
inline constexpr std::size_t TxPictureBytes = TxPictureWidth * TxPictureHeight;  // 4800

// 60 rows of 80 grey bytes, row 0 at the top. Touched by the user-interface thread only.
using TxPicture = std::array<std::uint8_t, TxPictureBytes>;

// Same layout as the TxPicture. Written by the user-interface thread, read by the feeder thread
// while it composes; relaxed atomic bytes keep that race-free without a lock (a frame may still
// mix rows of two pictures, which shows at worst as a torn picture).
struct TxFrameStore {
    std::array<std::atomic<std::uint8_t>, TxPictureBytes> bytes{};

    std::uint8_t At(std::size_t i) const { return bytes[i].load(std::memory_order_relaxed); }
};

// Grey level of camera pixel (x, y), y counted from the bottom buffer row; 0 outside the frame.
std::uint8_t CameraPixelGrey(const std::uint8_t* frame, int x, int y);

// The 2 x 2 reduction of a 57600-byte camera frame into picture, turned the right way up.
void ReduceCameraFrame(const std::uint8_t* frame, TxPicture& picture);

// Copies length bytes from source to the start of the store and returns length.
std::size_t StoreTxPicture(TxFrameStore& store, const std::uint8_t* source, std::size_t length);

}  // namespace nimbrel
