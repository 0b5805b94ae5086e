// Picture files for nimbrel-cli; see image_io.h.
#include "cli/image_io.h"

#include <QImage>
#include <QImageWriter>

#include "capture/frame_reduction.h"
#include "capture/identification.h"
#include "capture/picture_file.h"
#include "rx/picture_assembly.h"

namespace nimbrel::cli {

bool LoadTxPicture(const std::string& path, TxFrameStore& store, std::string& problem,
                   const Identification* identification) {
    TxPicture picture{};
    if (!LoadTxPictureFile(QString::fromStdString(path), picture, problem))
        return false;
    if (identification != nullptr)
        DrawIdentification(*identification, picture);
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
