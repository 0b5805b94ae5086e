// SPDX-License-Identifier: GPL-3.0-or-later
// The test cameras for tests in this process: GStreamer is pointed at the test camera plugin
// (with a registry of its own and no other camera provider), and the cameras are configured
// through the plugin's environment variables. Must run before Qt Multimedia first lists the
// cameras; the settings hold for the rest of the process.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nimbrel::test {

// Names and values of the plugin's variables, such as {"NIMBREL_TEST_CAMERAS", "2"}.
using CameraSettings = std::vector<std::pair<std::string, std::string>>;

void UseTestCameras(const CameraSettings& settings);

// Test camera index goes away while it may be running, as an unplugged webcam does.
void RemoveTestCamera(int index);

// The running test camera index stops delivering frames without a word; opened again, it streams.
void StallTestCamera(int index);

}  // namespace nimbrel::test
