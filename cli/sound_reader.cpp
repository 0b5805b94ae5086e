// Sound file intake for nimbrel-cli; see sound_reader.h.
#include "cli/sound_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tx/synthesiser.h"

namespace nimbrel::cli {

namespace {
// Turns a sound file into unsigned 8-bit mono samples by one of two routes that Open chooses. A
// file already in that form goes through ReadExact; anything else is read in blocks by FillMixed,
// resampled if its rate differs, and quantised in ReadConverted. Leftover input, the end of the
// file and the resampler's flush are remembered between calls, so Read works with any capacity.
// Once an error is recorded, Read returns 0 from then on.
constexpr std::size_t BlockFrames = 16384;
}

// Halves round upwards, and the clamp catches full scale: 0.5 gives 64 and byte 192, -1.0 gives
// byte 0, while 1.0 gives 128, is held to 127 and becomes byte 255.
std::uint8_t QuantiseSample(float x) {
    const double level = std::floor(double{x} * 128.0 + 0.5);
    return static_cast<std::uint8_t>(std::clamp(level, -128.0, 127.0) + 128.0);
}

// Either handle can be null: a file that did not open has none, and the resampler exists only for
// a differing rate.
SoundReader::~SoundReader() {
    if (resampler_ != nullptr)
        soxr_delete(resampler_);
    if (file_ != nullptr)
        sf_close(file_);
}

bool SoundReader::Open(const std::string& path) {
    // libsndfile wants the format field zero when opening for reading, which info_'s initialiser
    // provides.
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (file_ == nullptr) {
        // With no handle to ask, a null argument fetches the error of the failed open.
        error_ = sf_strerror(nullptr);
        return false;
    }
    // FillMixed divides by the channel count and the resampler needs a real rate, so both must be
    // at least 1.
    if (info_.channels < 1 || info_.samplerate < 1) {
        error_ = "not a sound file with samples";
        return false;
    }
    // All three conditions are needed; a stereo or 16-bit file at the right rate still takes the
    // converting route. The mask drops the container type and compares only the sample encoding.
    exact_ = info_.channels == 1 && info_.samplerate == SampleRate &&
             (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
    // When the rate already matches, resampler_ stays null, and ReadConverted takes that as the
    // sign to quantise directly.
    if (!exact_ && info_.samplerate != SampleRate) {
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // One channel is enough whatever the file has, because FillMixed mixes before the
        // resampler sees the samples.
        resampler_ = soxr_create(info_.samplerate, SampleRate, 1, &err, &io, &quality, nullptr);
        if (err != nullptr) {
            error_ = std::string("cannot resample: ") + err;
            return false;
        }
    }
    return true;
}

std::string SoundReader::Truncation() const {
    if (file_ == nullptr)
        return {};
    char log[8192] = {};
    sf_command(file_, SFC_GET_LOG_INFO, log, sizeof log);
    // libsndfile notes a short data chunk as "data : 10000 (should be 4956)".
    for (const char* line = log; line != nullptr && *line != '\0';) {
        unsigned long long promised = 0, present = 0;
        // Both numbers must be read for a line to count. For 10000 and 4956 the promise exceeds
        // what is present, so the file is reported as truncated.
        if (std::sscanf(line, "data : %llu (should be %llu)", &promised, &present) == 2 &&
            promised > present && promised < 0x7FFFF000ULL) {
            // Streaming writers put placeholder sizes near 2^31 or 2^32; those are not truncation.
            return "is truncated: its header promises " + std::to_string(promised) +
                   " bytes of samples, the file holds " + std::to_string(present);
        }
        line = std::strchr(line, '\n');
        if (line != nullptr)
            ++line;
    }
    return {};
}

std::size_t SoundReader::Read(std::uint8_t* out, std::size_t capacity) {
    if (file_ == nullptr || !error_.empty())
        return 0;
    return exact_ ? ReadExact(out, capacity) : ReadConverted(out, capacity);
}

std::size_t SoundReader::ReadExact(std::uint8_t* out, std::size_t capacity) {
    // libsndfile hands unsigned 8-bit samples on as (byte - 128) << 8, exactly.
    shorts_.resize(capacity);
    const sf_count_t n = sf_read_short(file_, shorts_.data(), static_cast<sf_count_t>(capacity));
    // Zero can mean the end of the file or a failure; only sf_error tells them apart.
    if (n <= 0) {
        if (sf_error(file_) != SF_ERR_NO_ERROR)
            error_ = sf_strerror(file_);
        return 0;
    }
    // Undoes the scaling exactly: byte 200 arrives as 72 * 256 = 18432, shifts down to 72 and
    // becomes 200 again.
    for (sf_count_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((shorts_[i] >> 8) + 128);
    framesRead_ += n;
    return static_cast<std::size_t>(n);
}

// Reads the next block of the file, channels mixed to one (their mean), into mixed_.
bool SoundReader::FillMixed() {
    // Emptied before any return, so after a false result ReadConverted finds no input left.
    mixed_.clear();
    mixedOffset_ = 0;
    // ReadConverted keeps calling while it flushes the resampler; this stops it from reading the
    // file again.
    if (endOfFile_)
        return false;
    const std::size_t channels = static_cast<std::size_t>(info_.channels);
    interleaved_.resize(BlockFrames * channels);
    const sf_count_t n = sf_readf_float(file_, interleaved_.data(), BlockFrames);
    if (n <= 0) {
        endOfFile_ = true;
        if (sf_error(file_) != SF_ERR_NO_ERROR)
            error_ = sf_strerror(file_);
        return false;
    }
    framesRead_ += n;
    mixed_.resize(static_cast<std::size_t>(n));
    for (std::size_t f = 0; f < mixed_.size(); ++f) {
        double sum = 0.0;
        for (std::size_t c = 0; c < channels; ++c)
            sum += interleaved_[f * channels + c];
        // Taking the mean keeps the mix within the range of its channels: 0.5 and -0.25 give
        // 0.125.
        mixed_[f] = static_cast<float>(sum / static_cast<double>(channels));
    }
    return true;
}

std::size_t SoundReader::ReadConverted(std::uint8_t* out, std::size_t capacity) {
    std::size_t done = 0;
    while (done < capacity) {
        // A false result from FillMixed is normal at the end of the file, so only a recorded error
        // ends the call. That returns 0 even if part of out has been filled.
        if (mixedOffset_ >= mixed_.size() && !FillMixed() && !error_.empty())
            return 0;
        const bool haveInput = mixedOffset_ < mixed_.size();
        if (resampler_ == nullptr) {
            if (!haveInput)
                break;
            const std::size_t n = std::min(capacity - done, mixed_.size() - mixedOffset_);
            for (std::size_t i = 0; i < n; ++i)
                out[done + i] = QuantiseSample(mixed_[mixedOffset_ + i]);
            mixedOffset_ += n;
            done += n;
            continue;
        }
        if (!haveInput && flushed_)
            break;
        // Sized to the space left in out, so the resampler cannot produce more than fits.
        resampled_.resize(capacity - done);
        std::size_t used = 0, produced = 0;
        // A null input asks the resampler to flush what it still holds at the end of the file.
        const float* in = haveInput ? mixed_.data() + mixedOffset_ : nullptr;
        const std::size_t inLength = haveInput ? mixed_.size() - mixedOffset_ : 0;
        const soxr_error_t err = soxr_process(resampler_, in, inLength, &used, resampled_.data(),
                                              resampled_.size(), &produced);
        if (err != nullptr) {
            error_ = std::string("resampling failed: ") + err;
            return 0;
        }
        // The resampler may take only part of the input; the rest stays in mixed_ for the next
        // round or the next call.
        mixedOffset_ += used;
        for (std::size_t i = 0; i < produced; ++i)
            out[done + i] = QuantiseSample(resampled_[i]);
        done += produced;
        // Flushing can take several calls and is over only when one without input yields nothing.
        // With input, an empty result just means the resampler is still filling up.
        if (!haveInput && produced == 0)
            flushed_ = true;
    }
    return done;
}

}  // namespace nimbrel::cli
