// Picture files for nimbrel-cli; see image_io.h.
#include "cli/image_io.h"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>
#include <filesystem>

#include "capture/frame_reduction.h"
#include "rx/picture_assembly.h"

namespace nimbrel::cli {

bool LoadCameraFrame(const std::string& path, std::vector<std::uint8_t>& frame,
                     std::string& error) {
    QImageReader reader(QString::fromStdString(path));
    QImage image = reader.read();
    if (image.isNull()) {
        error = reader.errorString().toStdString();
        return false;
    }
    if (image.width() != CameraWidth || image.height() != CameraHeight) {
        // Centre-crop to 4:3, then scale.
        const int w = image.width(), h = image.height();
        QRect crop(0, 0, w, h);
        if (static_cast<long long>(w) * 3 > static_cast<long long>(h) * 4)
            crop = QRect((w - h * 4 / 3) / 2, 0, h * 4 / 3, h);
        else
            crop = QRect(0, (h - w * 3 / 4) / 2, w, w * 3 / 4);
        if (crop.width() < 1 || crop.height() < 1) {
            error = "image too small";
            return false;
        }
        image = image.copy(crop).scaled(CameraWidth, CameraHeight, Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);
    }
    image = image.convertToFormat(QImage::Format_BGR888);
    frame.resize(CameraFrameBytes);
    for (int y = 0; y < CameraHeight; ++y) {
        // Buffer row 0 is the bottom row of the picture.
        std::memcpy(frame.data() + static_cast<std::size_t>(y) * CameraWidth * 3,
                    image.constScanLine(CameraHeight - 1 - y), CameraWidth * 3);
    }
    return true;
}

bool LoadTxPicture(const std::string& path, TxFrameStore& store, std::string& problem) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        problem = "no such file";
        return false;
    }
    std::vector<std::uint8_t> frame;
    std::string error;
    if (!LoadCameraFrame(path, frame, error)) {
        problem = "not a readable image (" + error + ")";
        return false;
    }
    TxPicture picture{};
    ReduceCameraFrame(frame.data(), picture);
    StoreTxPicture(store, picture.data(), picture.size());
    return true;
}

bool SaveRxPicturePng(const std::uint8_t* picture, const std::string& path, std::string& error) {
    // Received pictures are grey (the three bytes of a pixel are equal), so an 8-bit grey PNG
    // holds them whole at a third of the size. A light compression (Qt's scale is 0-100) keeps
    // a long recording's thousands of frames quick to write.
    QImage image(RxPictureWidth, RxPictureHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < RxPictureHeight; ++y) {
        const std::uint8_t* in = picture + y * RxPictureStride;
        std::uint8_t* out = image.scanLine(y);
        for (int x = 0; x < RxPictureWidth; ++x)
            out[x] = in[3 * x + 1];
    }
    QImageWriter writer(QString::fromStdString(path), "png");
    writer.setCompression(30);
    if (!writer.write(image)) {
        error = writer.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace nimbrel::cli
