// SPDX-License-Identifier: GPL-3.0-or-later
// A capture driver for tests: it stands in for a camera, and the test pushes its frames into the
// capture window's video sink. Its connect succeeds or fails as the test sets.
#pragma once

#include <QVideoFrame>
#include <QVideoSink>

#include "camera/video_driver.h"

namespace nimbrel {

class PushDriver : public VideoDriver {
  public:
    explicit PushDriver(QString name, bool connects = true)
        : name_(std::move(name)), connects_(connects) {}

    QString Name() const override { return name_; }
    bool Connect(QVideoSink* sink) override {
        ++connectCount;
        sink_ = connects_ ? sink : nullptr;
        return connects_;
    }
    void Disconnect() override { sink_ = nullptr; }
    QStringList ModeNames() const override { return {"640 x 480 YUYV", "320 x 240 NV12"}; }
    int CurrentMode() const override { return mode; }
    void SetMode(int index) override { mode = index; }
    bool HasSourceSettings() const override { return false; }
    void ShowSourceDialog(QWidget*) override {}

    QString ErrorText() const override { return error_; }

    bool Streaming() const { return sink_ != nullptr; }
    // The camera reports a fault while it runs, as a pipeline would.
    void Fail(const QString& text) {
        error_ = text;
        if (onError)
            onError();
    }
    // Delivers one camera frame, as a camera's pipeline would; dropped while not connected.
    void Push(const QVideoFrame& frame) {
        if (sink_)
            sink_->setVideoFrame(frame);
    }

    int connectCount = 0;
    int mode = 0;

  private:
    QString name_;
    bool connects_;
    QVideoSink* sink_ = nullptr;
    QString error_;
};

}  // namespace nimbrel
