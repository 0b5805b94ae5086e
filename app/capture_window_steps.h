// SPDX-License-Identifier: GPL-3.0-or-later
// Where the camera plugs into the main window. The main window holds one pointer to these steps
// (MainWindow::captureWindow_), null until a camera subsystem provides them; every call below is
// made only when the pointer is set, so the station runs as usual without a camera. With no
// capture window the driver capabilities and the capture status count as all zero: the overlay
// and video dialog items are grayed and the preview and overlay marks are cleared whenever the
// menu bar opens (MainWindow::NoCaptureWindow* give those two steps).
#pragma once

#include <cstdint>

namespace nimbrel {

class MainWindow;
class StationMenu;

class CaptureWindowSteps {
  public:
    virtual ~CaptureWindowSteps() = default;

    // First step of the main window's creation: create the capture window in the client area,
    // install the frame callback, append the driver items 150 + index to the "&Options" popup
    // and connect the first driver found. MainWindow::HandleStored() stays false until creation
    // has ended; camera frames are ignored until then. Driver items appended with
    // StationMenu::AppendMenuItem (or carrying their id in QAction::data) reach HandleCommand.
    virtual void CreationSteps(MainWindow& main, StationMenu& menu) = 0;
    // The main window's creation has ended: from now on camera frames count.
    virtual void MainWindowStored(MainWindow&) {}
    // Back at 10, 10 with 160 x 120 (after every move or resize of the main window).
    virtual void PlaceCaptureWindow() = 0;
    // Re-reads the driver's capabilities and status, enables items 132, 134, 135 and 136 by the
    // capabilities, sizes the capture window to the image, starts the preview at 200 ms and
    // checks the item of the current driver.
    virtual void RefreshCaptureState(StationMenu& menu) = 0;
    // When the menu bar opens: the "&Preview" and "&Overlay" marks from the capture status.
    virtual void MenuOpening(StationMenu& menu) = 0;
    // Commands 131, 132, 134, 135, 136 and 150 to 153.
    virtual void HandleCaptureCommand(StationMenu& menu, std::uint32_t command) = 0;
    // At close, after sound capture has stopped and the tick has been killed: remove the frame
    // and video-stream callbacks and destroy the capture window.
    virtual void CloseSteps() = 0;
};

}  // namespace nimbrel
