// SPDX-License-Identifier: GPL-3.0-or-later
// The received picture window "graph": a 160 x 120 child with a one-pixel black border whose
// paint draws the whole RxPicture, unscaled, top row first, at the client origin. The QImage
// wraps the RxPicture's bytes in place (480 bytes per row, blue-green-red), so nothing is copied
// before the paint; the border clips the picture to 158 x 118 pixels. On demand the window shows
// the picture two or three times as large, each pixel a block of equal pixels (no smoothing).
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>

#include "core/rx/picture_assembly.h"

namespace nimbrel {

class PictureWindow : public QWidget {
  public:
    PictureWindow(const std::array<std::uint8_t, RxPictureBytes>& picture, QWidget* parent);

    // Width of the border on each side; the client area lies inside it.
    static constexpr int Border = 1;

    // The RxPicture as a QImage over its own bytes (no copy).
    const QImage& Image() const { return image_; }

    // Shows another picture of the same layout from now on (the robust receiver's), over its
    // own bytes, and asks for a paint.
    void SetPicture(const std::array<std::uint8_t, RxPictureBytes>& picture);

    // 1 (as specified), 2 or 3 from the menu, more in a larger station window: the window
    // becomes 160, 320, 480 ... pixels wide.
    static constexpr int MaxScale = 8;
    void SetScale(int scale);
    int Scale() const { return scale_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void PaintPicture();

    QImage image_;
    int scale_ = 1;
};

}  // namespace nimbrel
