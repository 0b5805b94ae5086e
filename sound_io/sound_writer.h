// SPDX-License-Identifier: GPL-3.0-or-later
// Records the station's 8-bit 11025 Hz sample stream to a sound file: WAV (8-bit unsigned, the
// stream byte for byte) or FLAC (8-bit, lossless), chosen by the name's ending. The file can be
// read back by nimbrel-cli decode and by the station's Open Recording exactly as it was heard.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {

class SoundWriter {
  public:
    SoundWriter() = default;
    ~SoundWriter();
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    // Creates (or replaces) the file. ".flac" (any case) writes FLAC, anything else WAV. False
    // with error() saying why when it cannot be created.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // Appends count samples; false with error() when they could not all be written (a full
    // disk), after which nothing more is written.
    bool Write(const std::uint8_t* bytes, std::size_t count);
    // Finishes the file; false with error() when that fails.
    bool Close();

    std::uint64_t Samples() const { return samples_; }
    const std::string& error() const { return error_; }

  private:
    SNDFILE* file_ = nullptr;
    std::uint64_t samples_ = 0;
    std::string error_;
    std::vector<short> shorts_;
};

}  // namespace nimbrel
