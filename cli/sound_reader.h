// Streams any sound file that libsndfile reads as the 8-bit SampleStream a sound card at
// 11025 samples per second would deliver: channels mixed to one, other rates resampled with
// libsoxr, then quantised to unsigned bytes (128 the zero line). An 8-bit unsigned mono
// 11025 Hz file is passed on byte for byte. The file is read in blocks, never whole.
#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel::cli {

class SoundReader {
  public:
    SoundReader() = default;
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    // Opens the file; on failure returns false and error() says why.
    bool Open(const std::string& path);

    // Reads up to capacity bytes of SampleStream into out; returns how many, 0 at the end or on
    // an error (error() is then not empty).
    std::size_t Read(std::uint8_t* out, std::size_t capacity);

    const std::string& error() const { return error_; }

    // Not empty when the file's header promises more sample data than the file holds (a
    // recording cut short); libsndfile reads what is there without complaint.
    std::string Truncation() const;
    int fileRate() const { return info_.samplerate; }
    int fileChannels() const { return info_.channels; }

  private:
    std::size_t ReadExact(std::uint8_t* out, std::size_t capacity);
    std::size_t ReadConverted(std::uint8_t* out, std::size_t capacity);
    bool FillMixed();

    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    soxr_t resampler_ = nullptr;
    bool exact_ = false;
    bool endOfFile_ = false;
    bool flushed_ = false;
    sf_count_t framesRead_ = 0;
    std::string error_;
    std::vector<short> shorts_;
    std::vector<float> interleaved_;
    std::vector<float> mixed_;
    std::size_t mixedOffset_ = 0;
    std::vector<float> resampled_;
};

// The byte a sound card delivers for a sample in -1..1: rounded to the nearest of 256 levels.
std::uint8_t QuantiseSample(float x);

}  // namespace nimbrel::cli
