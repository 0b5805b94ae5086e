// SPDX-License-Identifier: GPL-3.0-or-later
// Picture files for nimbrel-cli; see image_io.h.
#include "image_io/image_io.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/capture/frame_reduction.h"
#include "core/capture/identification.h"
#include "image_io/library_messages.h"
#include "core/rx/picture_assembly.h"

namespace nimbrel::cli {

namespace {

// Enough for MaxImagePixels at 8 bytes a pixel (16-bit colour PNG), Qt's largest format.
constexpr int AllocationLimitMegabytes = 1024;

// The 4:3 middle of a w x h picture.
QRect CentreCrop(int w, int h) {
    if (static_cast<long long>(w) * 3 > static_cast<long long>(h) * 4)
        return QRect((w - h * 4 / 3) / 2, 0, h * 4 / 3, h);
    return QRect(0, (h - w * 3 / 4) / 2, w, w * 3 / 4);
}

// libjpeg goes on past damage with a warning and fills in what is missing; these warnings
// mean the picture is not what was sent. ("Extraneous bytes before marker" is common in
// camera files and harmless.)
bool IsDamageWarning(const std::string& message) {
    return (message.find("Corrupt JPEG data") != std::string::npos ||
            message.find("Premature end") != std::string::npos) &&
           message.find("extraneous bytes") == std::string::npos;
}

// Qt's BMP and GIF readers stop without a word where the file ends. A BMP header gives the
// file's length; a GIF ends with its trailer byte, 0x3B.
std::string CutShort(const std::string& path, const QByteArray& format) {
    if (format != "bmp" && format != "gif")
        return {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return {};
    unsigned char head[6] = {}, last = 0;
    const bool read = std::fread(head, 1, sizeof head, f) == sizeof head &&
                      std::fseek(f, -1, SEEK_END) == 0 && std::fread(&last, 1, 1, f) == 1;
    const long size = std::ftell(f);
    std::fclose(f);
    if (!read)
        return {};
    if (format == "gif")
        return last == 0x3B ? std::string() : "is cut short (it has no GIF trailer)";
    const unsigned long long promised =
        head[2] | head[3] << 8 | head[4] << 16 | static_cast<unsigned long long>(head[5]) << 24;
    if (head[0] != 'B' || head[1] != 'M' || promised <= static_cast<unsigned long long>(size))
        return {};
    return "is cut short (its header gives " + std::to_string(promised) +
           " bytes, the file holds " + std::to_string(size) + ")";
}

// A picture with transparency laid on white, as a page shows it: a transparent part is white
// whatever colour it holds, a half-transparent one is blended with white.
QImage OnWhite(QImage image) {
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

}  // namespace

bool LoadCameraFrame(const std::string& path, std::vector<std::uint8_t>& frame,
                     std::string& problem) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAllocationLimit(AllocationLimitMegabytes);
    // A phone stores its photos as the sensor saw them and the way up in the EXIF orientation;
    // the picture is sent upright, as every viewer shows it.
    reader.setAutoTransform(true);
    LibraryWarnings warnings;
    QImage image;
    const QByteArray format = reader.format();  // read() forgets it
    {
        QuietLibraries quiet;
        // The size as stored, before the orientation turns it.
        const QSize size = reader.size();
        const bool scalable = reader.supportsOption(QImageIOHandler::ScaledSize) &&
                              reader.supportsOption(QImageIOHandler::ClipRect);
        if (size.isValid() && !scalable &&
            static_cast<long long>(size.width()) * size.height() > MaxImagePixels) {
            problem = "too large (" + std::to_string(size.width()) + " x " +
                      std::to_string(size.height()) + "); pictures of up to " +
                      std::to_string(MaxImagePixels / 1'000'000) + " megapixels are read";
            return false;
        }
        // A large picture is cropped and shrunk while it is decoded, by whole factors that keep
        // at least four times the final size for the smooth scaling below.
        // The clip and the scale apply to the picture as stored; a picture stored on its side
        // is only shrunk, and cropped once it stands upright.
        if (size.isValid() && scalable) {
            const bool turned =
                reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
            const QRect crop = turned ? CentreCrop(size.height(), size.width())
                                      : CentreCrop(size.width(), size.height());
            const int factor =
                std::min(crop.width() / (4 * CameraWidth), crop.height() / (4 * CameraHeight));
            if (factor >= 2 && turned) {
                reader.setScaledSize(size / factor);
            } else if (factor >= 2) {
                reader.setClipRect(crop);
                reader.setScaledSize(crop.size() / factor);
            }
        }
        image = reader.read();
    }
    if (image.isNull()) {
        const std::string why = reader.errorString().toStdString();
        switch (reader.error()) {
            case QImageReader::UnsupportedFormatError:
                problem = "not a readable image (" + why + ")";
                break;
            case QImageReader::InvalidDataError:
                problem = "is damaged or cut short (" + why + ")";
                break;
            default:
                problem = "cannot be read (" + why + ")";
        }
        return false;
    }
    for (const std::string& w : warnings.messages()) {
        if (IsDamageWarning(w)) {
            problem = "is damaged or cut short (" + w + ")";
            return false;
        }
    }
    problem = CutShort(path, format);
    if (!problem.empty())
        return false;
    image = OnWhite(std::move(image));
    if (image.width() != CameraWidth || image.height() != CameraHeight) {
        const QRect crop = CentreCrop(image.width(), image.height());
        if (crop.width() < 1 || crop.height() < 1) {
            problem = "too small to be cropped to 4:3";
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

bool LoadTxPicture(const std::string& path, TxFrameStore& store, std::string& problem,
                   const Identification* identification) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        problem = std::string(errno == ENOENT ? "no such file" : std::strerror(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        problem = "is a folder, not an image";
        return false;
    }
    std::vector<std::uint8_t> frame;
    if (!LoadCameraFrame(path, frame, problem))
        return false;
    TxPicture picture{};
    ReduceCameraFrame(frame.data(), picture);
    if (identification != nullptr)
        DrawIdentification(*identification, picture);
    StoreTxPicture(store, picture.data(), picture.size());
    return true;
}

void PrepareEncoderThreads() {
#ifdef _WIN32
    QImageWriter::supportedImageFormats();
#endif
}

bool EncodeRxPicturePng(const std::uint8_t* picture, std::vector<std::uint8_t>& png,
                        std::string& error) {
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
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(30);
    if (!writer.write(image)) {
        error = writer.errorString().toStdString();
        return false;
    }
    png.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace nimbrel::cli
