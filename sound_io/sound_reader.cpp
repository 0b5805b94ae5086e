// SPDX-License-Identifier: GPL-3.0-or-later
// Sound file intake for nimbrel-cli; see sound_reader.h.
#include "sound_io/sound_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/tx/synthesiser.h"
#include "image_io/library_messages.h"
#include "image_io/system_files.h"

namespace nimbrel {

namespace {
constexpr std::size_t BlockFrames = 16384;

// Streaming writers put placeholder lengths near 2^31 or 2^32 into the header; a promise that
// large is not taken as one.
constexpr unsigned long long PlaceholderBytes = 0x7FFFF000ULL;

// Bytes per sample of the PCM encodings, 0 for the others.
unsigned BytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// libsndfile's reasons that mislead when the file is there and simply is no sound file.
std::string OpenProblem() {
    const std::string why = sf_strerror(nullptr);
    // Samples with no header at all are one likely reason; they can be read when their rate is
    // known.
    const char* const raw = "; a file of raw samples without a header is read with --raw RATE";
    if (why.find("does not exist") != std::string::npos ||
        why.find("System error") != std::string::npos)
        return std::string("not a readable sound file (unknown format, or damaged)") + raw;
    if (why.find("not recognised") != std::string::npos)
        return "not a readable sound file (" + why + ")" + raw;
    return "not a readable sound file (" + why + ")";
}

}  // namespace

std::uint8_t QuantiseSample(float x) {
    if (std::isnan(x))
        return 128;
    const double level = std::floor(double{x} * 128.0 + 0.5);
    return static_cast<std::uint8_t>(std::clamp(level, -128.0, 127.0) + 128.0);
}

SoundReader::~SoundReader() {
    if (resampler_ != nullptr)
        soxr_delete(resampler_);
    if (file_ != nullptr)
        sf_close(file_);
    if (streamFd_ >= 0)
        ::close(streamFd_);
}

bool SoundReader::Open(const std::string& path, int rawRate, bool otherDecoders) {
    if (rawRate > 0) {
        info_.samplerate = rawRate;
        info_.channels = 1;
        info_.format = SF_FORMAT_RAW | SF_FORMAT_PCM_U8;
    }
    {
        cli::QuietLibraries quiet;
        // libsndfile opens only regular files by name; a FIFO or a device is read as a stream.
        struct stat st;
        stream_ = path == "-" ||
                  (::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)));
        if (path == "-")
            file_ = sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE);
        else if (stream_ && (streamFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) >= 0)
            file_ = sf_open_fd(streamFd_, SFM_READ, &info_, SF_FALSE);
        else if (!stream_)
            file_ = sf_open(path.c_str(), SFM_READ, &info_);
    }
    // Reads the file through GStreamer instead; false (and nothing changed) when it cannot.
    const auto readThroughGStreamer = [&] {
        auto decoded = std::make_unique<GstSoundFile>();
        {
            cli::QuietLibraries quiet;
            if (!decoded->Open(path))
                return false;
        }
        if (file_ != nullptr)
            sf_close(file_);
        file_ = nullptr;
        decoded_ = std::move(decoded);
        info_.samplerate = decoded_->rate();
        info_.channels = decoded_->channels();
        info_.format = 0;
        return true;
    };
    if (file_ == nullptr) {
        error_ = stream_ && path != "-" && streamFd_ < 0
                     ? std::string("cannot be opened (") + std::strerror(errno) + ")"
                     : OpenProblem();
        // What libsndfile cannot read (a phone's M4A/AAC recording, ...) GStreamer may; a
        // stream cannot be read twice, and raw samples are libsndfile's. When neither reads
        // the file, libsndfile's reason stands.
        if (stream_ || rawRate > 0 || !otherDecoders || !readThroughGStreamer())
            return false;
        error_.clear();
    } else if (!stream_ && otherDecoders && (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // libsndfile reads an MP3 file only as far as its length estimate goes, and without a
        // Xing/Info header it estimates a variable-rate file's length from the first frame's
        // rate: such a recording ended after a part of it, with no word of that. GStreamer reads
        // it to its end; where there is none (the Windows build), libsndfile reads what it can.
        readThroughGStreamer();
    }
    if (rawRate == 0 && (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) {
        error_ =
            "has no header that names its format; --raw RATE reads it as unsigned 8-bit "
            "samples";
        return false;
    }
    if (info_.channels < 1) {
        error_ = "holds no channel of samples";
        return false;
    }
    if (info_.samplerate < MinRate) {
        error_ = "its sample rate of " + std::to_string(info_.samplerate) +
                 " Hz cannot carry the picture tones (up to 2280 Hz); at least " +
                 std::to_string(MinRate) + " Hz is needed";
        return false;
    }
    framesPromised_ = decoded_ ? -1 : PromisedFrames(path);
    exact_ = info_.channels == 1 && info_.samplerate == SampleRate &&
             (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
    if (!exact_ && info_.samplerate != SampleRate) {
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler_ = soxr_create(info_.samplerate, SampleRate, 1, &err, &io, &quality, nullptr);
        if (err != nullptr) {
            error_ = std::string("cannot resample: ") + err;
            return false;
        }
    }
    return true;
}

// The sample frames the file's header promises, -1 when it does not say. libsndfile's SF_INFO
// gives what a file holds, so the promise comes from its log of the header: a frame count
// (AIFF, FLAC, RF64, WAV's fact chunk) or the length of the data (WAV, W64, AU); NIST headers
// are not logged and are read here. From a pipe, SF_INFO gives the header's count itself.
sf_count_t SoundReader::PromisedFrames(const std::string& path) const {
    const unsigned long long frameBytes =
        static_cast<unsigned long long>(BytesPerSample(info_.format)) * info_.channels;
    const unsigned long long limit =
        frameBytes == 0 ? PlaceholderBytes : PlaceholderBytes / frameBytes;
    unsigned long long promised = 0;
    const auto consider = [&](unsigned long long frames) {
        if (frames < limit)
            promised = std::max(promised, frames);
    };
    if (info_.frames > 0)
        consider(static_cast<unsigned long long>(info_.frames));

    char log[16384] = {};
    sf_command(file_, SFC_GET_LOG_INFO, log, sizeof log);
    const bool w64 = (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64;
    for (const char* line = log; line != nullptr && *line != '\0';) {
        unsigned long long v = 0, present = 0;
        if (std::sscanf(line, " Frames : %llu", &v) == 1 ||
            std::sscanf(line, " frames : %llu", &v) == 1)
            consider(v);
        else if (frameBytes != 0 &&
                 (std::sscanf(line, " data : %llu (should be %llu)", &v, &present) == 2 ||
                  std::sscanf(line, " Data Size : %llu (should be %llu)", &v, &present) == 2))
            consider(v / frameBytes);
        else if (frameBytes != 0 && w64 && std::sscanf(line, " data : %llu", &v) == 1 && v > 24)
            consider((v - 24) / frameBytes);  // W64 counts the chunk's own 24-byte header
        line = std::strchr(line, '\n');
        if (line != nullptr)
            ++line;
    }

    if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_NIST && !stream_) {
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            char header[1025] = {};
            const std::size_t n = std::fread(header, 1, 1024, f);
            std::fclose(f);
            header[n] = '\0';
            if (const char* field = std::strstr(header, "sample_count -i ")) {
                unsigned long long v = 0;
                if (std::sscanf(field, "sample_count -i %llu", &v) == 1)
                    consider(v);
            }
        }
    }
    return promised == 0 ? -1 : static_cast<sf_count_t>(promised);
}

std::string SoundReader::Truncation() const {
    if (framesPromised_ <= framesRead_)
        return {};
    return "truncated: " + std::to_string(framesRead_) + " of " + std::to_string(framesPromised_) +
           " samples";
}

std::size_t SoundReader::Read(std::uint8_t* out, std::size_t capacity) {
    if ((file_ == nullptr && !decoded_) || !error_.empty())
        return 0;
    cli::QuietLibraries quiet;
    return exact_ ? ReadExact(out, capacity) : ReadConverted(out, capacity);
}

std::size_t SoundReader::ReadExact(std::uint8_t* out, std::size_t capacity) {
    // libsndfile hands unsigned 8-bit samples on as (byte - 128) << 8, exactly.
    shorts_.resize(capacity);
    const sf_count_t n = sf_read_short(file_, shorts_.data(), static_cast<sf_count_t>(capacity));
    if (n <= 0) {
        if (sf_error(file_) != SF_ERR_NO_ERROR)
            error_ = sf_strerror(file_);
        return 0;
    }
    for (sf_count_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((shorts_[i] >> 8) + 128);
    framesRead_ += n;
    return static_cast<std::size_t>(n);
}

// Reads the next block of the file, channels mixed to one (their mean), into mixed_.
bool SoundReader::FillMixed() {
    mixed_.clear();
    mixedOffset_ = 0;
    if (endOfFile_)
        return false;
    const std::size_t channels = static_cast<std::size_t>(info_.channels);
    interleaved_.resize(BlockFrames * channels);
    if (decoded_) {
        const std::size_t got = decoded_->Read(interleaved_.data(), BlockFrames);
        if (got == 0) {
            endOfFile_ = true;
            error_ = decoded_->error();
            return false;
        }
        return Mix(got);
    }
    const sf_count_t n = sf_readf_float(file_, interleaved_.data(), BlockFrames);
    if (n <= 0) {
        endOfFile_ = true;
        if (sf_error(file_) != SF_ERR_NO_ERROR)
            error_ = sf_strerror(file_);
        return false;
    }
    return Mix(static_cast<std::size_t>(n));
}

// Mixes the frames read into interleaved_ to one channel (their mean) in mixed_.
bool SoundReader::Mix(std::size_t n) {
    const std::size_t channels = static_cast<std::size_t>(info_.channels);
    framesRead_ += static_cast<sf_count_t>(n);
    mixed_.resize(n);
    for (std::size_t f = 0; f < mixed_.size(); ++f) {
        double sum = 0.0;
        for (std::size_t c = 0; c < channels; ++c) {
            // A NaN counts as silence and an infinity as full scale, so that neither spreads
            // through the resampler's filter.
            const float x = interleaved_[f * channels + c];
            sum += std::isnan(x) ? 0.0 : std::isinf(x) ? (x > 0 ? 1.0 : -1.0) : double{x};
        }
        mixed_[f] = static_cast<float>(sum / static_cast<double>(channels));
    }
    return true;
}

std::size_t SoundReader::ReadConverted(std::uint8_t* out, std::size_t capacity) {
    std::size_t done = 0;
    while (done < capacity) {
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
        mixedOffset_ += used;
        for (std::size_t i = 0; i < produced; ++i)
            out[done + i] = QuantiseSample(resampled_[i]);
        done += produced;
        if (!haveInput && produced == 0)
            flushed_ = true;
    }
    return done;
}

}  // namespace nimbrel
