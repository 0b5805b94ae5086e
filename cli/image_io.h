// Picture files for nimbrel-cli, through Qt's image readers and writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {
struct Identification;
struct TxFrameStore;
}  // namespace nimbrel

namespace nimbrel::cli {

// Loads an image (PNG, JPEG, ...; centre-cropped to 4:3 and scaled to 160 x 120) and reduces it
// into the store, as the frame grabber does with a camera frame, with the station's
// identification drawn in when one is given. Returns false with problem set ("no such file",
// ...) on failure.
bool LoadTxPicture(const std::string& path, TxFrameStore& store, std::string& problem,
                   const Identification* identification = nullptr);

// Writes the 160 x 120 RxPicture (blue, green, red bytes, top row first) as a PNG file.
bool SaveRxPicturePng(const std::uint8_t* picture, const std::string& path, std::string& error);

}  // namespace nimbrel::cli
