// SPDX-License-Identifier: GPL-3.0-or-later
// The capture window: a child widget of the main window that connects one capture driver at a
// time, receives its frames through a video sink, and every preview interval (200 ms as the
// station sets it) converts the newest frame to the delivered size (160 x 120 unless the format
// dialog chose another), draws it unscaled and hands it to the frame callback. No driver has an
// overlay or a display dialog. A connected driver that sends no picture for NoPictureMs (a camera
// that is busy, unplugged or stalled; Qt itself says nothing then) is reported in the preview and
// started again, every NoPictureMs until pictures come.
#pragma once

#include <QElapsedTimer>
#include <QSize>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>
#include <vector>

#include "core/capture/capture_control.h"

namespace nimbrel {

class VideoDriver;
class VideoDriverList;

class CameraWindow : public QWidget, public CaptureWindow {
  public:
    // How long a connected driver may go without a frame before the preview says so.
    static constexpr int NoPictureMs = 2000;

    // Made at 0, 0 with 320 x 240 in parent, visible; drivers must outlive the window.
    CameraWindow(QWidget* parent, const VideoDriverList& drivers);
    ~CameraWindow() override;

    void SetFrameCallback(FrameCallback callback) override;
    void ClearVideoStreamCallback() override {}
    bool DriverConnect(int index) override;
    DriverCapabilities GetDriverCaps() override;
    CaptureWindowStatus GetStatus() override;
    void SetPreviewRate(int milliseconds) override;
    void SetPreview(bool on) override;
    void SetOverlay(bool) override {}
    bool DialogVideoFormat() override;
    void DialogVideoSource() override;
    void DialogVideoDisplay() override {}
    void SetSize(int width, int height) override;
    void Move(int x, int y, int width, int height) override;
    void Destroy() override;

    // One preview interval: the newest frame, if one came since the last, is converted, drawn
    // and handed to the frame callback. The preview timer calls it; tests may too.
    void PreviewFrame();

    QVideoSink* Sink() { return &sink_; }
    // What the preview shows in place of pictures: why there are none, or empty.
    QString Message() const { return message_; }
    QSize DeliveredSize() const { return delivered_; }
    VideoDriver* ConnectedDriver() const { return connected_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void DisconnectDriver();

    const VideoDriverList& drivers_;
    VideoDriver* connected_ = nullptr;
    QVideoSink sink_;
    QVideoFrame pending_;
    QElapsedTimer sinceFrame_;  // since the connect or the driver's last frame
    QTimer previewTimer_;
    bool preview_ = false;
    FrameCallback callback_;
    QSize delivered_{CaptureWindowWidth, CaptureWindowHeight};
    std::vector<std::uint8_t> frame_;  // the delivered frame, bottom row first
    bool frameShown_ = false;
    QString message_;
};

}  // namespace nimbrel
