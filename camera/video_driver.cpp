// SPDX-License-Identifier: GPL-3.0-or-later
// Capture drivers; see video_driver.h.
#include "camera/video_driver.h"

#include <QCamera>
#include <QMediaDevices>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <tuple>

#include "camera/driver_dialogs.h"

namespace nimbrel {

int DefaultCameraMode(const QCameraDevice& device) {
    const QList<QCameraFormat> modes = device.videoFormats();
    int best = -1;
    std::tuple<bool, long long, bool, float> bestKey;
    for (int i = 0; i < modes.size(); ++i) {
        const QSize size = modes[i].resolution();
        const bool small = size.width() < CameraWidth || size.height() < CameraHeight;
        const bool jpeg = modes[i].pixelFormat() == QVideoFrameFormat::Format_Jpeg;
        const std::tuple<bool, long long, bool, float> key{
            small, static_cast<long long>(size.width()) * size.height(), jpeg,
            modes[i].maxFrameRate()};
        if (best < 0 || key < bestKey) {
            best = i;
            bestKey = key;
        }
    }
    return best;
}

CameraDriver::CameraDriver(const QCameraDevice& device)
    : device_(device), mode_(DefaultCameraMode(device)) {}

CameraDriver::~CameraDriver() {
    Disconnect();
}

QString CameraDriver::Name() const {
    return device_.description();
}

bool CameraDriver::Listed() const {
    for (const QCameraDevice& input : QMediaDevices::videoInputs())
        if (input.id() == device_.id() && input.description() == device_.description())
            return true;
    return false;
}

QString CameraDriver::GoneText() const {
    return QStringLiteral("%1 is no longer there").arg(device_.description());
}

bool CameraDriver::Connect(QVideoSink* sink) {
    Disconnect();
    error_.clear();
    // Qt 6.4 crashes making a camera whose device has been unplugged since it was listed.
    if (!device_.isNull() && !Listed()) {
        error_ = GoneText();
        return false;
    }
    camera_ = std::make_unique<QCamera>(device_);
    if (camera_->error() != QCamera::NoError) {
        error_ = camera_->errorString();
        camera_.reset();
        return false;
    }
    // A camera that is busy or goes away may report it later, from the running pipeline.
    QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                     [this](QCamera::Error, const QString& text) {
                         Fail(text.isEmpty() ? QStringLiteral("camera error") : text);
                     });
    inputs_ = std::make_unique<QMediaDevices>();
    QObject::connect(inputs_.get(), &QMediaDevices::videoInputsChanged, inputs_.get(), [this] {
        if (Listed())
            return;
        // Its pipeline is let go at once, so that no frame of it comes after the report.
        StopCamera();
        Fail(GoneText());
    });
    const QList<QCameraFormat> modes = device_.videoFormats();
    if (mode_ >= 0 && mode_ < modes.size())
        camera_->setCameraFormat(modes[mode_]);
    // The sink is in place before the camera streams: every change to a running pipeline
    // pauses and restarts it, and one made while a live camera is still starting can leave
    // the pipeline waiting for good (and the next change to it hanging).
    session_ = std::make_unique<QMediaCaptureSession>();
    session_->setVideoSink(sink);
    session_->setCamera(camera_.get());
    camera_->start();
    if (camera_->error() != QCamera::NoError) {
        const QString text = camera_->errorString();
        Disconnect();
        error_ = text;
        return false;
    }
    return true;
}

void CameraDriver::Fail(const QString& text) {
    if (error_ == text)
        return;
    error_ = text;
    if (onError)
        onError();
}

void CameraDriver::Disconnect() {
    inputs_.reset();
    StopCamera();
}

void CameraDriver::StopCamera() {
    if (!camera_)
        return;
    camera_->stop();
    // Frames keep flowing after stop() while the session holds the camera. The camera goes
    // first, so that the pipeline is not changed again while it still streams.
    session_->setCamera(nullptr);
    session_->setVideoSink(nullptr);
    session_.reset();
    camera_.reset();
}

QStringList CameraDriver::ModeNames() const {
    QStringList names;
    for (const QCameraFormat& mode : device_.videoFormats()) {
        names << QStringLiteral("%1 x %2 %3, %4 fps")
                     .arg(mode.resolution().width())
                     .arg(mode.resolution().height())
                     .arg(QVideoFrameFormat::pixelFormatToString(mode.pixelFormat()))
                     .arg(static_cast<double>(mode.maxFrameRate()), 0, 'g', 3);
    }
    return names;
}

void CameraDriver::SetMode(int index) {
    const QList<QCameraFormat> modes = device_.videoFormats();
    if (index < 0 || index >= modes.size() || index == mode_)
        return;
    mode_ = index;
    if (camera_)
        camera_->setCameraFormat(modes[index]);
}

bool CameraDriver::HasSourceSettings() const {
    return camera_ && CameraSettingCount(*camera_) > 0;
}

void CameraDriver::ShowSourceDialog(QWidget* parent) {
    if (camera_)
        RunSourceDialog(parent, *camera_);
}

VideoDriverList::VideoDriverList(std::vector<std::unique_ptr<VideoDriver>> drivers)
    : drivers_(std::move(drivers)) {
    drivers_.resize(MaxCaptureDrivers);
}

VideoDriverList VideoDriverList::SystemCameras() {
    std::vector<std::unique_ptr<VideoDriver>> drivers;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        if (drivers.size() == MaxCaptureDrivers)
            break;
        drivers.push_back(std::make_unique<CameraDriver>(device));
    }
    return VideoDriverList(std::move(drivers));
}

VideoDriver* VideoDriverList::At(int index) const {
    if (index < 0 || index >= static_cast<int>(drivers_.size()))
        return nullptr;
    return drivers_[index].get();
}

std::optional<std::string> VideoDriverList::GetDriverDescription(int index) {
    const VideoDriver* driver = At(index);
    if (driver == nullptr)
        return std::nullopt;
    return driver->Name().toStdString();
}

}  // namespace nimbrel
