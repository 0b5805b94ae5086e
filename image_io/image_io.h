// SPDX-License-Identifier: GPL-3.0-or-later
// Picture files for nimbrel-cli and the station window's "Transmit Picture File..." (library
// nimbrel_image_io, Qt Gui only), through Qt's image readers and writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {
struct Identification;
struct TxFrameStore;
}  // namespace nimbrel

namespace nimbrel::cli {

// Pictures of more pixels than this are refused as too large, unless their format can be
// decoded at a smaller size while it is read (JPEG can, whatever its size).
inline constexpr long long MaxImagePixels = 100'000'000;

// Loads an image (PNG, JPEG, ...), centre-crops it to 4:3, scales it to 160 x 120 (an image of
// exactly 160 x 120 is used as it is) and lays it out as a capture driver delivers a frame:
// 24-bit pixels (blue, green, red), bottom row first, 57600 bytes. Returns false and sets
// problem ("is damaged (...)", "too large (W x H) ...") when the file cannot be used.
bool LoadCameraFrame(const std::string& path, std::vector<std::uint8_t>& frame,
                     std::string& problem);

// Loads an image as LoadCameraFrame does and reduces it into the store, as the frame grabber
// does with a camera frame, with the station's identification drawn in when one is given.
// Returns false with problem set ("no such file", ...) on failure.
bool LoadTxPicture(const std::string& path, TxFrameStore& store, std::string& problem,
                   const Identification* identification = nullptr);

// The 160 x 120 RxPicture (blue, green, red bytes, top row first) as the bytes of a PNG file.
bool EncodeRxPicturePng(const std::uint8_t* picture, std::vector<std::uint8_t>& png,
                        std::string& error);

// Called on the main thread before threads of its own encode pictures. On Windows it looks Qt's
// image plugins up there: Qt's thread-local state goes through mingw-w64's emulated TLS, and a
// thread that was the first to look them up crashes the process as it ends. Elsewhere it does
// nothing.
void PrepareEncoderThreads();

}  // namespace nimbrel::cli
