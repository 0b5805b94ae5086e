// SPDX-License-Identifier: GPL-3.0-or-later
// The test cameras for tests in this process; see test_cameras.h.
#include "tests/camera/test_cameras.h"

#include <gst/gst.h>

#include <cstdlib>

namespace nimbrel::test {

void UseTestCameras(const CameraSettings& settings) {
    setenv("QT_MEDIA_BACKEND", "gstreamer", 1);
    setenv("GST_PLUGIN_PATH", NIMBREL_TEST_CAMERA_DIR, 1);
    setenv("GST_REGISTRY", NIMBREL_TEST_CAMERA_REGISTRY, 1);
    // Only the test cameras are listed, even on a machine with a webcam.
    setenv("GST_PLUGIN_FEATURE_RANK",
           "v4l2deviceprovider:NONE,pipewiredeviceprovider:NONE,libcameraprovider:NONE", 1);
    for (const auto& [name, value] : settings)
        setenv(name.c_str(), value.c_str(), 1);
}

namespace {

void SignalProvider(const char* signal, int index) {
    GstDeviceProvider* provider = gst_device_provider_factory_get_by_name("nimbreltestcameras");
    if (provider == nullptr)
        return;
    g_signal_emit_by_name(provider, signal, static_cast<guint>(index));
    gst_object_unref(provider);
}

}  // namespace

void RemoveTestCamera(int index) {
    SignalProvider("remove-camera", index);
}

void StallTestCamera(int index) {
    SignalProvider("stall-camera", index);
}

}  // namespace nimbrel::test
