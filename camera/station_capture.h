// SPDX-License-Identifier: GPL-3.0-or-later
// The capture subsystem as the station window holds it: the capture drivers (read once, at
// start-up), the capture state and the frame grabber, with the adapters that let the control steps
// act on the window's menu bar and title. The main window makes one StationCapture, calls
// CreateCaptureWindow at the start of its creation, and sets grabber.mainWindow once its creation
// has returned (frames that arrive before are not looked at).
#pragma once

#include <QMenuBar>
#include <QWidget>

#include "core/capture/capture_control.h"
#include "core/capture/frame_grabber.h"
#include "camera/video_driver.h"

namespace nimbrel {

// The menu bar's items found by command id, the id kept in each QAction's data; driver items go
// at the end of the second popup ("&Options").
class MenuBarCaptureMenu : public CaptureMenu {
  public:
    explicit MenuBarCaptureMenu(QMenuBar* menuBar) : menuBar_(menuBar) {}

    void AppendDriverItem(int id, const std::string& text) override;
    void CheckMenuItem(int id, bool checked) override;
    void EnableMenuItem(int id, bool enabled) override;
    void DrawMenuBar() override {}

    QAction* Find(int id) const;

  private:
    QMenuBar* menuBar_;
};

class WidgetTitle : public MainWindowTitle {
  public:
    explicit WidgetTitle(QWidget* window) : window_(window) {}
    void SetWindowText(const char* text) override {
        window_->setWindowTitle(QString::fromLatin1(text));
    }

  private:
    QWidget* window_;
};

struct StationCapture {
    StationCapture(const int& txActive, TxFrameStore& store,
                   VideoDriverList driverList = VideoDriverList::SystemCameras())
        : drivers(std::move(driverList)), grabber{nullptr, &txActive, &store, {}} {}

    VideoDriverList drivers;
    CaptureState state;
    FrameGrabber grabber;
};

class CameraWindow;

// Makes the capture window in parent (the main window's client area) and keeps it in the capture
// state; should the window go with its parent (Exit destroys the main window without the close
// steps), the state forgets it. The capture must outlive the window's parent.
CameraWindow* MakeCameraWindow(StationCapture& capture, QWidget* parent);

// Makes the capture window in parent and runs the creation steps with OnCameraFrame as the frame
// callback.
void CreateCaptureWindow(StationCapture& capture, QWidget* parent, CaptureMenu& menu);

}  // namespace nimbrel
