// SPDX-License-Identifier: GPL-3.0-or-later
// Capture drivers: each one a source of camera frames into a video sink, with the camera modes it
// offers and the camera settings it can show. The real drivers are the first four video inputs Qt
// lists, read once at start-up; tests put in drivers of their own.
#pragma once

#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "core/capture/capture_control.h"

class QCamera;
class QMediaDevices;
class QVideoSink;
class QWidget;

namespace nimbrel {

class VideoDriver {
  public:
    virtual ~VideoDriver() = default;
    virtual QString Name() const = 0;
    // Starts delivering frames into sink; false when the camera cannot be opened.
    virtual bool Connect(QVideoSink* sink) = 0;
    // Stops delivering; nothing streams afterwards.
    virtual void Disconnect() = 0;
    // The camera's own modes (size, pixel format, frame rate) and the one in use.
    virtual QStringList ModeNames() const = 0;
    virtual int CurrentMode() const = 0;
    virtual void SetMode(int index) = 0;
    // Whether the connected camera has any setting to show, and the dialog that shows them.
    virtual bool HasSourceSettings() const = 0;
    virtual void ShowSourceDialog(QWidget* parent) = 0;
    // What went wrong with the camera since it was connected (empty when nothing did), and who to
    // tell when that changes.
    virtual QString ErrorText() const { return {}; }
    std::function<void()> onError;
};

// A camera that Qt Multimedia lists. Qt does not report a camera that goes away while it runs
// (nor stop its frames on QCamera::stop()): the driver watches the list of video inputs for
// the first, and a disconnect takes the camera out of its capture session for the second. Each
// connect makes a capture session of its own: a second camera in a session that has had one
// before may never start streaming.
class CameraDriver : public VideoDriver {
  public:
    explicit CameraDriver(const QCameraDevice& device);
    ~CameraDriver() override;

    QString Name() const override;
    bool Connect(QVideoSink* sink) override;
    void Disconnect() override;
    QStringList ModeNames() const override;
    int CurrentMode() const override { return mode_; }
    void SetMode(int index) override;
    bool HasSourceSettings() const override;
    void ShowSourceDialog(QWidget* parent) override;
    QString ErrorText() const override { return error_; }

  private:
    bool Listed() const;  // whether Qt still lists the camera
    QString GoneText() const;
    void StopCamera();
    void Fail(const QString& text);

    QCameraDevice device_;
    QString error_;
    int mode_ = -1;
    std::unique_ptr<QMediaCaptureSession> session_;  // a fresh one per connect
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QMediaDevices> inputs_;  // watched while connected
};

// The capture drivers at indices 0 to 3; an index without a driver holds null.
class VideoDriverList : public CaptureDriverList {
  public:
    VideoDriverList() = default;
    explicit VideoDriverList(std::vector<std::unique_ptr<VideoDriver>> drivers);

    // The first four video inputs of the system, as they are listed now.
    static VideoDriverList SystemCameras();

    VideoDriver* At(int index) const;
    std::optional<std::string> GetDriverDescription(int index) override;

  private:
    std::vector<std::unique_ptr<VideoDriver>> drivers_;
};

// The camera mode chosen when none has been: the smallest that still covers 160 x 120, raw
// pixels before JPEG, then the lowest frame rate (the preview takes five frames a second).
int DefaultCameraMode(const QCameraDevice& device);

}  // namespace nimbrel
