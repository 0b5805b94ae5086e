// SPDX-License-Identifier: GPL-3.0-or-later
// The capture window; see camera_window.h.
#include "camera/camera_window.h"

#include <QImage>
#include <QPainter>

#include "camera/driver_dialogs.h"
#include "camera/frame_conversion.h"
#include "camera/video_driver.h"

namespace nimbrel {

CameraWindow::CameraWindow(QWidget* parent, const VideoDriverList& drivers)
    : QWidget(parent), drivers_(drivers) {
    setWindowTitle(QStringLiteral("Capture Window"));
    setGeometry(0, 0, 320, 240);
    setAttribute(Qt::WA_OpaquePaintEvent);
    previewTimer_.setInterval(PreviewRateMs);
    connect(&previewTimer_, &QTimer::timeout, this, &CameraWindow::PreviewFrame);
    // Frames may be announced from the camera's own thread; the context object queues them to
    // this window's thread then. A pipeline that stops announces an empty frame.
    connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (connected_ && frame.isValid()) {
            pending_ = frame;
            sinceFrame_.start();
        }
    });
    show();
}

CameraWindow::~CameraWindow() {
    DisconnectDriver();
}

void CameraWindow::SetFrameCallback(FrameCallback callback) {
    callback_ = std::move(callback);
}

void CameraWindow::DisconnectDriver() {
    if (connected_) {
        connected_->onError = nullptr;
        connected_->Disconnect();
    }
    connected_ = nullptr;
    pending_ = QVideoFrame();
}

bool CameraWindow::DriverConnect(int index) {
    DisconnectDriver();
    VideoDriver* driver = drivers_.At(index);
    frameShown_ = false;
    message_.clear();
    sinceFrame_.start();
    if (driver == nullptr || !driver->Connect(&sink_)) {
        preview_ = false;
        previewTimer_.stop();
        if (driver != nullptr) {
            message_ = QStringLiteral("%1 could not be opened").arg(driver->Name());
            if (!driver->ErrorText().isEmpty())
                message_ += QStringLiteral(": ") + driver->ErrorText();
        }
        update();
        return false;
    }
    connected_ = driver;
    driver->onError = [this, driver] {
        if (connected_ != driver)
            return;
        message_ = driver->ErrorText();
        frameShown_ = false;
        pending_ = QVideoFrame();
        update();
    };
    update();
    return true;
}

DriverCapabilities CameraWindow::GetDriverCaps() {
    if (!connected_)
        return {};
    DriverCapabilities caps;
    caps.fHasDlgVideoFormat = 1;
    caps.fHasDlgVideoSource = connected_->HasSourceSettings() ? 1 : 0;
    return caps;
}

CaptureWindowStatus CameraWindow::GetStatus() {
    CaptureWindowStatus status;
    if (connected_) {
        status.uiImageWidth = static_cast<unsigned>(delivered_.width());
        status.uiImageHeight = static_cast<unsigned>(delivered_.height());
    }
    status.fLiveWindow = preview_ ? 1 : 0;
    return status;
}

void CameraWindow::SetPreviewRate(int milliseconds) {
    if (milliseconds > 0)
        previewTimer_.setInterval(milliseconds);
}

void CameraWindow::SetPreview(bool on) {
    // Without a driver there is nothing to preview.
    preview_ = on && connected_ != nullptr;
    if (preview_)
        previewTimer_.start();
    else
        previewTimer_.stop();
}

bool CameraWindow::DialogVideoFormat() {
    if (!connected_)
        return false;
    QSize size = delivered_;
    int mode = connected_->CurrentMode();
    if (!RunFormatDialog(this, size, connected_->ModeNames(), mode))
        return false;
    // The driver may have gone while the dialog was open.
    if (!connected_)
        return false;
    connected_->SetMode(mode);
    if (size != delivered_) {
        delivered_ = size;
        frameShown_ = false;
        update();
    }
    return true;
}

void CameraWindow::DialogVideoSource() {
    if (connected_)
        connected_->ShowSourceDialog(this);
}

void CameraWindow::SetSize(int width, int height) {
    resize(width, height);
}

void CameraWindow::Move(int x, int y, int width, int height) {
    setGeometry(x, y, width, height);
    repaint();
}

void CameraWindow::Destroy() {
    previewTimer_.stop();
    preview_ = false;
    callback_ = nullptr;
    DisconnectDriver();
    hide();
    deleteLater();
}

void CameraWindow::PreviewFrame() {
    if (!preview_ || !connected_)
        return;
    if (!pending_.isValid()) {
        // A camera that is listed but cannot stream (busy, unplugged, a pipeline that stalled)
        // says nothing itself: its silence is reported, the driver is started again in case the
        // fault has passed, and the transmitter keeps the last picture it took.
        if (sinceFrame_.elapsed() >= NoPictureMs) {
            if (message_.isEmpty())
                message_ = QStringLiteral("%1 sends no pictures").arg(connected_->Name());
            frameShown_ = false;
            update();
            sinceFrame_.start();
            if (!connected_->Connect(&sink_) && !connected_->ErrorText().isEmpty())
                message_ = connected_->ErrorText();
        }
        return;
    }
    const QVideoFrame frame = std::exchange(pending_, QVideoFrame());
    frame_.resize(DeliveredFrameBytes(delivered_.width(), delivered_.height()));
    if (!ConvertVideoFrame(frame, delivered_.width(), delivered_.height(), frame_.data()))
        return;
    frameShown_ = true;
    message_.clear();
    update();
    if (callback_) {
        const VideoHeader header{frame_.data(), static_cast<std::uint32_t>(frame_.size())};
        callback_(&header);
    }
}

void CameraWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!frameShown_) {
        // Without pictures the preview says why, when it knows.
        if (!message_.isEmpty()) {
            painter.setPen(Qt::white);
            painter.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
                             message_);
        }
        return;
    }
    const int w = delivered_.width(), h = delivered_.height();
    const QImage picture(frame_.data(), w, h, w * 3, QImage::Format_BGR888);
    // The frame is stored bottom row first: draw it flipped, unscaled at the origin.
    painter.translate(0, h);
    painter.scale(1, -1);
    painter.drawImage(0, 0, picture);
}

}  // namespace nimbrel
