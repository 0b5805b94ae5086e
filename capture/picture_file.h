// Picture files as the transmitter's source: an image from disk (PNG, JPEG, ...) centre-cropped
// to 4:3 and scaled to the camera's 160 x 120, laid out as a capture driver delivers a frame, and
// reduced to the grey TxPicture as a camera frame is. nimbrel-cli and the station window both
// load pictures through here. Qt Gui only (nimbrel_picture_file).
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/frame_reduction.h"

namespace nimbrel {

// The picture at 160 x 120 (24-bit RGB); an image of exactly that size is used as it is. A null
// image, with problem set ("no such file", "not a readable image (...)"), when it cannot be read.
QImage LoadCameraPicture(const QString& path, std::string& problem);

// A 160 x 120 picture as a capture driver delivers a frame: 24-bit pixels (blue, green, red),
// bottom row first, 57600 bytes.
std::vector<std::uint8_t> CameraFrameOf(const QImage& picture);

// The grey TxPicture of a picture file, reduced as the frame grabber reduces a camera frame.
bool LoadTxPictureFile(const QString& path, TxPicture& picture, std::string& problem);

}  // namespace nimbrel
