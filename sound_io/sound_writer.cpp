// SPDX-License-Identifier: GPL-3.0-or-later
// Recording the sample stream; see sound_writer.h.
#include "sound_io/sound_writer.h"

#include <algorithm>
#include <cctype>

#include "core/tx/synthesiser.h"

namespace nimbrel {

namespace {

// Turns the unsigned 8-bit stream into a mono sound file through libsndfile, with the container
// picked from the last five characters of the path. A null file_ is the closed state that Write
// and Close test first, so Open has to succeed before samples are accepted. A short write closes
// the handle at once and keeps its message in error_, which a later Close reports as false until
// the next Open clears it.
bool EndsWithFlac(const std::string& path) {
    if (path.size() < 5)
        return false;
    std::string end = path.substr(path.size() - 5);
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".flac";
}

}  // namespace

SoundWriter::~SoundWriter() {
    Close();
}

bool SoundWriter::Open(const std::string& path) {
    // Finishes a recording still open before its handle is overwritten below.
    Close();
    error_.clear();
    samples_ = 0;
    SF_INFO info{};
    info.samplerate = SampleRate;
    info.channels = 1;
    info.format = EndsWithFlac(path) ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_S8)
                                     : (SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        error_ = sf_strerror(nullptr);
        return false;
    }
    return true;
}

bool SoundWriter::Write(const std::uint8_t* bytes, std::size_t count) {
    if (file_ == nullptr)
        return false;
    // As 16-bit samples, which libsndfile turns back into the same 8-bit ones: byte - 128 is
    // the signed sample, times 256.
    shorts_.resize(count);
    // Byte 0 gives -32768, 128 gives 0 and 255 gives 32512, all within a short.
    for (std::size_t i = 0; i < count; ++i)
        shorts_[i] = static_cast<short>((bytes[i] - 128) * 256);
    const sf_count_t written =
        sf_write_short(file_, shorts_.data(), static_cast<sf_count_t>(count));
    // A negative result counts as 0; cast to unsigned it would wrap.
    samples_ += static_cast<std::uint64_t>(std::max<sf_count_t>(written, 0));
    if (written != static_cast<sf_count_t>(count)) {
        // Read before sf_close, while the handle that holds the message still exists.
        error_ = sf_strerror(file_);
        if (error_.empty() || error_ == "No Error.")
            error_ = "the disk is full or the file can no longer be written";
        sf_close(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

bool SoundWriter::Close() {
    if (file_ == nullptr)
        return error_.empty();
    const int result = sf_close(file_);
    file_ = nullptr;
    if (result != 0) {
        error_ = sf_error_number(result);
        return false;
    }
    return true;
}

}  // namespace nimbrel
