// SPDX-License-Identifier: GPL-3.0-or-later
// The camera subsystem plugged into the main window: the capture-window steps carried out on a
// capture window of Qt Multimedia cameras, with the main window's menu and title behind the
// small interfaces the capture control works on.
#pragma once

#include <memory>

#include "app/capture_window_steps.h"
#include "camera/station_capture.h"

namespace nimbrel {

struct Station;

class CameraSteps : public CaptureWindowSteps {
  public:
    // The drivers are the system's cameras unless a test gives its own.
    explicit CameraSteps(Station& station,
                         VideoDriverList drivers = VideoDriverList::SystemCameras());
    ~CameraSteps() override;

    void CreationSteps(MainWindow& main, StationMenu& menu) override;
    void PlaceCaptureWindow() override;
    void RefreshCaptureState(StationMenu& menu) override;
    void MenuOpening(StationMenu& menu) override;
    void HandleCaptureCommand(StationMenu& menu, std::uint32_t command) override;
    void CloseSteps() override;

    StationCapture& Capture() { return capture_; }

  private:
    class Menu;
    class Title;

    StationCapture capture_;
    std::unique_ptr<Title> title_;
};

}  // namespace nimbrel
