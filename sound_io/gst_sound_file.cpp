// SPDX-License-Identifier: GPL-3.0-or-later
// See gst_sound_file.h.
#include "sound_io/gst_sound_file.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace nimbrel {

namespace {

// How long the first samples may take to appear (finding the stream, starting its decoder).
constexpr GstClockTime PrerollTimeout = 10 * GST_SECOND;

}  // namespace

// Also cleans up after an Open that failed half way, since Open leaves its pipeline in place. The
// pipeline has to reach the NULL state before its last reference goes; sink_ holds a reference of
// its own.
GstSoundFile::~GstSoundFile() {
    if (pipeline_ != nullptr) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    if (sink_ != nullptr)
        gst_object_unref(sink_);
}

// The first error message on the pipeline's bus, or a general reason.
std::string GstSoundFile::BusError() {
    std::string why = "no sound stream GStreamer can decode";
    GstBus* bus = gst_element_get_bus(pipeline_);
    // Pops without waiting and drops messages of other kinds on the way. The break leaves after
    // the first error, and the general reason stands if there is none.
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* err = nullptr;
        gst_message_parse_error(message, &err, nullptr);
        if (err != nullptr) {
            why = err->message;
            g_error_free(err);
        }
        gst_message_unref(message);
        break;
    }
    gst_object_unref(bus);
    return why;
}

// Sets up the pipeline, pauses it until the first samples arrive, reads their format and then lets
// it play. Each failure sets error_, which makes Read return 0 from then on.
bool GstSoundFile::Open(const std::string& path) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { gst_init(nullptr, nullptr); });
    GError* err = nullptr;
    pipeline_ = gst_parse_launch(
        "filesrc name=source ! decodebin ! audioconvert ! "
        "audio/x-raw,format=F32LE,layout=interleaved ! appsink name=sink sync=false",
        &err);
    // The parser may return a pipeline and still report an error; both cases count as failure.
    if (pipeline_ == nullptr || err != nullptr) {
        error_ = std::string("GStreamer: ") + (err != nullptr ? err->message : "no pipeline");
        if (err != nullptr)
            g_error_free(err);
        return false;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline_), "source");
    // Set as a property, not written into the description, so that spaces or quotes in the path
    // are not parsed as pipeline syntax.
    g_object_set(source, "location", path.c_str(), nullptr);
    gst_object_unref(source);
    sink_ = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline_), "sink"));
    // A few buffers ahead at most, so that a long file is never decoded into memory whole.
    gst_app_sink_set_max_buffers(sink_, 4);

    // Pausing usually completes in the background, so the second call waits for it; running out of
    // time counts as failure too.
    if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(pipeline_, nullptr, nullptr, PrerollTimeout) !=
            GST_STATE_CHANGE_SUCCESS) {
        error_ = BusError();
        return false;
    }
    // The sample that prerolled tells the format; appsink hands it out again as the first
    // sample once the pipeline plays.
    GstSample* first = gst_app_sink_try_pull_preroll(sink_, PrerollTimeout);
    if (first == nullptr) {
        error_ = BusError();
        return false;
    }
    // The structure belongs to the sample's caps, so its fields are read before the sample is
    // released.
    const GstStructure* format = gst_caps_get_structure(gst_sample_get_caps(first), 0);
    const bool known = format != nullptr && gst_structure_get_int(format, "rate", &rate_) &&
                       gst_structure_get_int(format, "channels", &channels_) && rate_ > 0 &&
                       channels_ > 0;
    gst_sample_unref(first);
    if (!known) {
        error_ = "GStreamer gave no sample rate or channel count";
        return false;
    }
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        error_ = BusError();
        return false;
    }
    return true;
}

// Takes the next decoded buffer into pending_; false at the end or on an error.
bool GstSoundFile::Pull() {
    GstSample* sample = gst_app_sink_pull_sample(sink_);
    if (sample == nullptr) {
        // No sample comes at the ordinary end either; only a stop short of the end is an error.
        if (!gst_app_sink_is_eos(sink_))
            error_ = BusError();
        ended_ = true;
        return false;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    // Emptied before mapping, so a buffer that cannot be mapped leaves nothing pending and Read
    // pulls the next one.
    pending_.clear();
    offset_ = 0;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        pending_.resize(map.size / sizeof(float));
        std::memcpy(pending_.data(), map.data, pending_.size() * sizeof(float));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return true;
}

// Fills out from pending_, pulling buffers as needed, so a call may span several buffers or use
// part of one. A short count means the end was reached.
std::size_t GstSoundFile::Read(float* out, std::size_t frames) {
    if (!error_.empty() || pipeline_ == nullptr)
        return 0;
    const std::size_t channels = static_cast<std::size_t>(channels_);
    std::size_t done = 0;
    while (done < frames) {
        // Less than one whole frame is left. With 2 channels and 5 floats pending, two frames go
        // out and the fifth float is dropped by the next Pull.
        if (offset_ + channels > pending_.size()) {
            if (ended_)
                break;
            if (!Pull()) {
                // An error gives 0 even if this call has already copied frames into out.
                if (!error_.empty())
                    return 0;
                break;
            }
            continue;
        }
        // For 1000 stereo frames wanted and 2048 floats pending, n is 1000 and offset_ moves to
        // 2000, leaving 24 frames for the next call.
        const std::size_t n = std::min(frames - done, (pending_.size() - offset_) / channels);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(offset_), n * channels,
                    out + done * channels);
        offset_ += n * channels;
        done += n;
    }
    return done;
}

}  // namespace nimbrel
