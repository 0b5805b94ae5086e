// SPDX-License-Identifier: GPL-3.0-or-later
// The preview of what goes out; see transmitted_preview.h.
#include "app/transmitted_preview.h"

#include <QImage>
#include <QPainter>

namespace nimbrel {

// The braces zero the whole picture first; pixels the loops never reach, columns 0-2 and any row
// from PictureLinesPerFrame down, stay black because of that.
TxPicture SentPicture(const TxFrameStore& store, bool testPicture) {
    TxPicture picture{};
    for (int row = 0; row < PictureLinesPerFrame; ++row)
        for (int col = 3; col < ColumnsPerLine; ++col) {
            // The test picture's ramp replaces the store column by column, as the synthesiser
            // does.
            const std::size_t i = static_cast<std::size_t>(row) * TxPictureWidth + col;
            // The ramp depends on the column alone: column 10 gives 30 in each row.
            picture[i] = testPicture ? static_cast<std::uint8_t>((3 * col) % 256) : store.At(i);
        }
    return picture;
}

TransmittedPreview::TransmittedPreview(const TxFrameStore& store,
                                       const std::atomic<int>& testPicture, QWidget* parent)
    : QWidget(parent), store_(store), testPicture_(testPicture) {
    setObjectName(QStringLiteral("transmittedPreview"));
    // Qt no longer clears the background, so paintEvent has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(2 * TxPictureWidth, 2 * TxPictureHeight);
    setToolTip(
        QStringLiteral("The picture as it goes out: 80 x 60 grey, as the other station "
                       "receives it"));
}

void TransmittedPreview::paintEvent(QPaintEvent*) {
    const TxPicture picture = Shown();
    // QImage wraps these bytes without copying them, so picture must outlive grey. The explicit
    // stride says the rows are packed with no padding.
    const QImage grey(picture.data(), TxPictureWidth, TxPictureHeight, TxPictureWidth,
                      QImage::Format_Grayscale8);
    QPainter painter(this);
    // Without smoothing, each sent pixel stays a sharp 2 x 2 block.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), grey);
}

}  // namespace nimbrel
