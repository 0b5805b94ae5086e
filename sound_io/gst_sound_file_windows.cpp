// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows build has no GStreamer: what libsndfile cannot read (a phone's M4A/AAC recording)
// stays unread there, and libsndfile's reason is the one reported. See gst_sound_file.h.
#include "sound_io/gst_sound_file.h"

namespace nimbrel {

GstSoundFile::~GstSoundFile() = default;

bool GstSoundFile::Open(const std::string&) {
    error_ = "no decoder for this format on this system";
    return false;
}

std::size_t GstSoundFile::Read(float*, std::size_t) {
    return 0;
}

}  // namespace nimbrel
