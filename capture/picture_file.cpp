// Picture files as the transmitter's source; see picture_file.h.
#include "capture/picture_file.h"

#include <QFileInfo>
#include <QImageReader>
#include <cstring>

namespace nimbrel {

// Turns an image file into the transmitter's grey picture in three stages. LoadCameraPicture
// reads, crops and scales it to camera size, CameraFrameOf lays it out as a driver's frame, and
// ReduceCameraFrame fills the TxPicture. A null QImage is the failure signal between the stages,
// with the reason in problem, and LoadTxPictureFile then returns false without touching picture.
QImage LoadCameraPicture(const QString& path, std::string& problem) {
    if (!QFileInfo::exists(path)) {
        problem = "no such file";
        return {};
    }
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        problem = "not a readable image (" + reader.errorString().toStdString() + ")";
        return {};
    }
    if (image.width() != CameraWidth || image.height() != CameraHeight) {
        // Centre-crop to 4:3, then scale.
        const int w = image.width(), h = image.height();
        QRect crop(0, 0, w, h);
        // Cross-multiplied in 64 bits, so neither rounding nor overflow decides the case. 800 x
        // 480 gives 2400 > 1920, so the crop is 640 wide from x = 80; 480 x 640 keeps its width
        // and 360 rows from y = 140.
        if (static_cast<long long>(w) * 3 > static_cast<long long>(h) * 4)
            crop = QRect((w - h * 4 / 3) / 2, 0, h * 4 / 3, h);
        else
            crop = QRect(0, (h - w * 3 / 4) / 2, w, w * 3 / 4);
        // Integer division can leave nothing of a thin image: 1 x 100 gives a height of 1 * 3 / 4
        // = 0.
        if (crop.width() < 1 || crop.height() < 1) {
            problem = "not a readable image (image too small)";
            return {};
        }
        image = image.copy(crop).scaled(CameraWidth, CameraHeight, Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);
    }
    return image.convertToFormat(QImage::Format_RGB888);
}

// The picture must already be camera size: the loop goes by the camera constants, not by the
// picture's own width and height.
std::vector<std::uint8_t> CameraFrameOf(const QImage& picture) {
    const QImage bgr = picture.convertToFormat(QImage::Format_BGR888);
    std::vector<std::uint8_t> frame(CameraFrameBytes);
    for (int y = 0; y < CameraHeight; ++y) {
        // Buffer row 0 is the bottom row of the picture.
        std::memcpy(frame.data() + static_cast<std::size_t>(y) * CameraWidth * 3,
                    bgr.constScanLine(CameraHeight - 1 - y), CameraWidth * 3);
    }
    return frame;
}

bool LoadTxPictureFile(const QString& path, TxPicture& picture, std::string& problem) {
    const QImage image = LoadCameraPicture(path, problem);
    if (image.isNull())
        return false;
    ReduceCameraFrame(CameraFrameOf(image).data(), picture);
    return true;
}

}  // namespace nimbrel
