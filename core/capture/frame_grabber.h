// SPDX-License-Identifier: GPL-3.0-or-later
// Frame grabber: the capture window's frame callback. Checks each camera frame's size (a wrong
// size puts a message in the main window's title, for good), and while the transmitter runs reduces
// a frame of the right size to the TxPicture, draws the station's identification into it and
// copies it into the TxFrameStore that the synthesiser sends from. Qt-free; the main window is reached through a one-call title interface.
#pragma once

#include <cstdint>

#include "core/capture/frame_reduction.h"
#include "core/capture/identification.h"

namespace nimbrel {

// The text put into the main window's title when a frame has the wrong size.
inline constexpr char WrongFrameSizeTitle[] = "Set Capture to 160 * 120, 24bit color";

// The frame header a capture driver hands to the frame callback: the frame's bytes (24-bit pixels,
// bottom row first) and the size of the frame buffer in bytes.
struct VideoHeader {
    const std::uint8_t* lpData = nullptr;
    std::uint32_t dwBufferLength = 0;
};

// The one thing the grabber does to the main window: set its title.
class MainWindowTitle {
  public:
    virtual ~MainWindowTitle() = default;
    virtual void SetWindowText(const char* text) = 0;
};

// The grabber's state. mainWindow stays null until the main window exists. TxActive and the
// TxFrameStore belong to the station: TxActive is set by the TX command and read here, both on
// the user-interface thread; the store is read by the feeder thread as well.
struct FrameGrabber {
    MainWindowTitle* mainWindow = nullptr;
    const int* TxActive = nullptr;
    TxFrameStore* txFrameStore = nullptr;
    TxPicture txPicture{};
    // The station's identification, drawn into each reduced frame before it is stored; null
    // for none.
    const Identification* identification = nullptr;
    // Nonzero while a picture file, not the camera, is what goes out: frames are then not
    // stored. Null counts as the camera.
    const int* PictureFromFile = nullptr;
};

// The frame callback: 0 when the main window does not exist yet, else 1.
int OnCameraFrame(FrameGrabber& grabber, const VideoHeader* header);

}  // namespace nimbrel
