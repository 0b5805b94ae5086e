// SPDX-License-Identifier: GPL-3.0-or-later
// Streams any sound file that libsndfile reads (and, for a regular file, what GStreamer decodes
// where libsndfile cannot: a phone's M4A/AAC recording) as the 8-bit SampleStream a sound card at
// 11025 samples per second would deliver: channels mixed to one, other rates resampled with
// libsoxr, then quantised to unsigned bytes (128 the zero line). An 8-bit unsigned mono
// 11025 Hz file is passed on byte for byte. The file is read in blocks, never whole, so it may
// be a pipe ("-" is standard input). Formats without a header are read only when asked for
// (raw unsigned 8-bit at a given rate); libsndfile would otherwise guess one from the name.
#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound_io/gst_sound_file.h"

namespace nimbrel {

class SoundReader {
  public:
    SoundReader() = default;
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    // Sample rates below this cannot carry the 2280 Hz picture tones.
    static constexpr int MinRate = 4800;

    // Opens the file ("-" for standard input; a FIFO is read as a stream); rawRate > 0 reads it as
    // headerless unsigned 8-bit mono samples at that rate. On failure returns false and error()
    // says why.
    // A regular file that libsndfile cannot read is decoded through GStreamer unless
    // otherDecoders is false.
    bool Open(const std::string& path, int rawRate = 0, bool otherDecoders = true);

    // Reads up to capacity bytes of SampleStream into out; returns how many, 0 at the end or on
    // an error (error() is then not empty).
    std::size_t Read(std::uint8_t* out, std::size_t capacity);

    const std::string& error() const { return error_; }

    // After the last Read: "truncated: N of M samples" when the file's header promised more
    // samples than it held (a recording cut short), else empty. libsndfile reads what is there
    // without complaint.
    std::string Truncation() const;
    int fileRate() const { return info_.samplerate; }
    int fileChannels() const { return info_.channels; }

  private:
    std::size_t ReadExact(std::uint8_t* out, std::size_t capacity);
    std::size_t ReadConverted(std::uint8_t* out, std::size_t capacity);
    bool FillMixed();
    bool Mix(std::size_t frames);
    sf_count_t PromisedFrames(const std::string& path) const;

    SNDFILE* file_ = nullptr;
    std::unique_ptr<GstSoundFile> decoded_;  // instead of file_, for what libsndfile cannot read
    SF_INFO info_{};
    soxr_t resampler_ = nullptr;
    bool exact_ = false;
    bool stream_ = false;  // standard input, a FIFO or a device: read once, in order
    int streamFd_ = -1;
    bool endOfFile_ = false;
    bool flushed_ = false;
    sf_count_t framesRead_ = 0;
    sf_count_t framesPromised_ = -1;
    std::string error_;
    std::vector<short> shorts_;
    std::vector<float> interleaved_;
    std::vector<float> mixed_;
    std::size_t mixedOffset_ = 0;
    std::vector<float> resampled_;
};

// The byte a sound card delivers for a sample in -1..1: rounded to the nearest of 256 levels;
// beyond them clipped, NaN as the zero line.
std::uint8_t QuantiseSample(float x);

}  // namespace nimbrel
