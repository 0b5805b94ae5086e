// SPDX-License-Identifier: GPL-3.0-or-later
// The received picture window; see picture_window.h.
#include "app/picture_window.h"

#include <QPainter>
#include <algorithm>

namespace nimbrel {

namespace {

QImage Wrap(const std::array<std::uint8_t, RxPictureBytes>& picture) {
    return QImage(picture.data(), RxPictureWidth, RxPictureHeight, RxPictureStride,
                  QImage::Format_BGR888);
}

}  // namespace

PictureWindow::PictureWindow(const std::array<std::uint8_t, RxPictureBytes>& picture,
                             QWidget* parent)
    : QWidget(parent), image_(Wrap(picture)) {
    setObjectName(QStringLiteral("graph"));
    // Every paint covers the whole client area with the picture, so Qt need not clear it first:
    // a new picture replaces the old one in a single draw.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(RxPictureWidth, RxPictureHeight);
}

void PictureWindow::SetPicture(const std::array<std::uint8_t, RxPictureBytes>& picture) {
    image_ = Wrap(picture);
    update();
}

void PictureWindow::paintEvent(QPaintEvent*) {
    PaintPicture();
}

void PictureWindow::PaintPicture() {
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, width() - 1, height() - 1);
    const QRect client = rect().adjusted(Border, Border, -Border, -Border);
    painter.setClipRect(client);
    if (scale_ == 1) {
        painter.drawImage(client.topLeft(), image_);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(client.topLeft(), image_.size() * scale_), image_);
}

void PictureWindow::SetScale(int scale) {
    scale_ = std::clamp(scale, 1, MaxScale);
    setFixedSize(RxPictureWidth * scale_, RxPictureHeight * scale_);
    update();
}

}  // namespace nimbrel
