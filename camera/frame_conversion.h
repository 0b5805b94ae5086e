// SPDX-License-Identifier: GPL-3.0-or-later
// Frame conversion: turns whatever a camera delivers (YUYV, UYVY, NV12, NV21, I420, YV12, 4:2:2
// planar, grey, the RGB formats, JPEG; any size) into the frame a capture driver hands on: width x
// height pixels of 3 bytes (blue, green, red), bottom row first, rows without padding. Scaling
// averages source pixels spread over each delivered pixel (at most 2 x 2 of them).
#pragma once

#include <cstddef>
#include <cstdint>

class QImage;
class QVideoFrame;

namespace nimbrel {

// Bytes of a delivered frame of width x height.
inline std::size_t DeliveredFrameBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
}

// Converts frame into out (DeliveredFrameBytes(width, height) bytes). False, with out untouched,
// when the frame cannot be read.
bool ConvertVideoFrame(const QVideoFrame& frame, int width, int height, std::uint8_t* out);

// The same for a picture already decoded into an image.
bool ConvertImage(const QImage& image, int width, int height, std::uint8_t* out);

}  // namespace nimbrel
