// SPDX-License-Identifier: GPL-3.0-or-later
// Sound files that libsndfile cannot read (a phone's M4A/AAC recording, ...) decoded through
// GStreamer, which the station already uses for its camera: filesrc -> decodebin -> audioconvert
// -> an appsink taking interleaved 32-bit floats at the file's own rate and channel count. The
// file is decoded as it is read, never held whole.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstAppSink GstAppSink;

namespace nimbrel {

class GstSoundFile {
  public:
    GstSoundFile() = default;
    ~GstSoundFile();
    GstSoundFile(const GstSoundFile&) = delete;
    GstSoundFile& operator=(const GstSoundFile&) = delete;

    // Opens a regular file and decodes its first sound stream up to the first samples. False
    // when GStreamer finds no sound in it (or no decoder for it); error() then says why.
    bool Open(const std::string& path);

    int rate() const { return rate_; }
    int channels() const { return channels_; }

    // Up to frames sample frames (channels() floats each) into out; 0 at the end or on an error
    // (error() is then not empty).
    std::size_t Read(float* out, std::size_t frames);

    const std::string& error() const { return error_; }

  private:
    bool Pull();
    std::string BusError();

    GstElement* pipeline_ = nullptr;
    GstAppSink* sink_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    bool ended_ = false;
    std::vector<float> pending_;  // decoded samples not yet read
    std::size_t offset_ = 0;
    std::string error_;
};

}  // namespace nimbrel
