// SPDX-License-Identifier: GPL-3.0-or-later
// Frame conversion; see frame_conversion.h.
//
// Every supported layout is described as three channels (Y, Cb, Cr or red, green, blue), each a
// plane address, a row stride, a vertical subsampling shift and, per source column, a byte offset
// in the row. The offsets of the columns and rows averaged into each delivered pixel are worked out
// once per frame, so the inner loop is three loads and three additions per source sample.
#include "camera/frame_conversion.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSysInfo>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace nimbrel {
namespace {

// Each delivered pixel is the average of 2 x 2 source samples spread evenly over the source pixels
// under it: a 640 x 480 camera is averaged 2 x 2 out of every 4 x 4 (and the frame grabber averages
// 2 x 2 delivered pixels again), and larger modes cost no more. Where a delivered pixel covers a
// single source pixel, both samples are that pixel.
constexpr int Samples = 2;

// The source positions averaged into each delivered column (or row).
using Taps = std::vector<std::array<int, Samples>>;

Taps MakeTaps(int source, int delivered, bool reversed) {
    Taps taps(delivered);
    for (int d = 0; d < delivered; ++d) {
        const long long first = static_cast<long long>(d) * source / delivered;
        long long last = static_cast<long long>(d + 1) * source / delivered;
        if (last <= first)
            last = first + 1;
        const long long span = last - first;
        for (int i = 0; i < Samples; ++i) {
            int p = static_cast<int>(first + ((2 * i + 1) * span) / (2 * Samples));
            p = std::clamp(p, 0, source - 1);
            taps[d][i] = reversed ? source - 1 - p : p;
        }
    }
    return taps;
}

// One channel of a source layout: the byte of column x, row y is at
// base + (y >> rowShift) * stride + (x >> columnShift) * columnStep + columnOffset.
struct Channel {
    const std::uint8_t* base = nullptr;
    std::ptrdiff_t stride = 0;
    int rowShift = 0;
    int columnShift = 0;
    int columnStep = 1;
    int columnOffset = 0;
};

struct Layout {
    int width = 0, height = 0;
    bool bottomUp = false;
    std::array<Channel, 3> channels;
};

// Averages each channel over the 2 x 2 samples of every delivered pixel and hands the three
// averages to finish, which writes blue, green, red; rows go out bottom row first.
template <class Finish>
void Resample(const Layout& source, int width, int height, std::uint8_t* out, Finish finish) {
    const Taps columns = MakeTaps(source.width, width, false);
    const Taps rows = MakeTaps(source.height, height, source.bottomUp);
    // Byte offsets of every column sample, per channel.
    std::array<std::vector<std::array<int, Samples>>, 3> columnBytes;
    for (int c = 0; c < 3; ++c) {
        const Channel& ch = source.channels[c];
        columnBytes[c].resize(width);
        for (int x = 0; x < width; ++x)
            for (int i = 0; i < Samples; ++i)
                columnBytes[c][x][i] =
                    (columns[x][i] >> ch.columnShift) * ch.columnStep + ch.columnOffset;
    }
    for (int r = 0; r < height; ++r) {
        std::array<std::array<const std::uint8_t*, Samples>, 3> row{};
        for (int c = 0; c < 3; ++c) {
            const Channel& ch = source.channels[c];
            for (int j = 0; j < Samples; ++j)
                row[c][j] = ch.base + (rows[r][j] >> ch.rowShift) * ch.stride;
        }
        std::uint8_t* line = out + static_cast<std::size_t>(height - 1 - r) * width * 3;
        for (int x = 0; x < width; ++x) {
            int mean[3];
            for (int c = 0; c < 3; ++c) {
                const int a = columnBytes[c][x][0], b = columnBytes[c][x][1];
                mean[c] = (row[c][0][a] + row[c][0][b] + row[c][1][a] + row[c][1][b] + 2) >> 2;
            }
            finish(mean[0], mean[1], mean[2], line + 3 * x);
        }
    }
}

std::uint8_t ClampByte(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Fixed point with 16 fraction bits.
constexpr int Fraction = 16;
int Fixed(double v) {
    return static_cast<int>(std::lround(v * (1 << Fraction)));
}

// Turns averaged Y, Cb, Cr into blue, green, red by the frame's colour space and range.
class YuvToBgr {
  public:
    explicit YuvToBgr(const QVideoFrameFormat& format) {
        double kr = 0.299, kb = 0.114;
        switch (format.colorSpace()) {
            case QVideoFrameFormat::ColorSpace_BT709:
                kr = 0.2126;
                kb = 0.0722;
                break;
            case QVideoFrameFormat::ColorSpace_BT2020:
                kr = 0.2627;
                kb = 0.0593;
                break;
            default:
                break;
        }
        const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
        yOffset_ = full ? 0 : 16;
        const double yScale = full ? 1.0 : 255.0 / 219.0;
        const double cScale = full ? 1.0 : 255.0 / 224.0;
        const double kg = 1.0 - kr - kb;
        yScale_ = Fixed(yScale);
        crToR_ = Fixed(2.0 * (1.0 - kr) * cScale);
        cbToB_ = Fixed(2.0 * (1.0 - kb) * cScale);
        cbToG_ = Fixed(-2.0 * (1.0 - kb) * kb / kg * cScale);
        crToG_ = Fixed(-2.0 * (1.0 - kr) * kr / kg * cScale);
    }

    void operator()(int y, int cbByte, int crByte, std::uint8_t* bgr) const {
        const int luma = (y - yOffset_) * yScale_ + (1 << (Fraction - 1));
        const int cb = cbByte - 128, cr = crByte - 128;
        bgr[0] = ClampByte((luma + cbToB_ * cb) >> Fraction);
        bgr[1] = ClampByte((luma + cbToG_ * cb + crToG_ * cr) >> Fraction);
        bgr[2] = ClampByte((luma + crToR_ * cr) >> Fraction);
    }

  private:
    int yOffset_, yScale_, crToR_, cbToB_, cbToG_, crToG_;
};

// Red, green, blue averages written as blue, green, red.
void RgbToBgr(int r, int g, int b, std::uint8_t* bgr) {
    bgr[0] = static_cast<std::uint8_t>(b);
    bgr[1] = static_cast<std::uint8_t>(g);
    bgr[2] = static_cast<std::uint8_t>(r);
}

Channel PlaneChannel(const QVideoFrame& f, int plane, int rowShift, int columnShift, int step,
                     int offset) {
    return Channel{f.bits(plane), f.bytesPerLine(plane), rowShift, columnShift, step, offset};
}

// The three channels of a mapped frame in one of the YUV layouts; false for any other format.
bool YuvLayout(const QVideoFrame& f, Layout& layout) {
    using F = QVideoFrameFormat;
    auto& [y, u, v] = layout.channels;
    switch (f.pixelFormat()) {
        case F::Format_YUYV:  // Y0 U Y1 V
            y = PlaneChannel(f, 0, 0, 0, 2, 0);
            u = PlaneChannel(f, 0, 0, 1, 4, 1);
            v = PlaneChannel(f, 0, 0, 1, 4, 3);
            break;
        case F::Format_UYVY:  // U Y0 V Y1
            y = PlaneChannel(f, 0, 0, 0, 2, 1);
            u = PlaneChannel(f, 0, 0, 1, 4, 0);
            v = PlaneChannel(f, 0, 0, 1, 4, 2);
            break;
        case F::Format_NV12:
        case F::Format_NV21: {
            const bool nv12 = f.pixelFormat() == F::Format_NV12;
            y = PlaneChannel(f, 0, 0, 0, 1, 0);
            u = PlaneChannel(f, 1, 1, 1, 2, nv12 ? 0 : 1);
            v = PlaneChannel(f, 1, 1, 1, 2, nv12 ? 1 : 0);
            break;
        }
        case F::Format_YUV420P:
        case F::Format_YV12:
        case F::Format_YUV422P: {
            const int rowShift = f.pixelFormat() == F::Format_YUV422P ? 0 : 1;
            const bool uFirst = f.pixelFormat() != F::Format_YV12;
            y = PlaneChannel(f, 0, 0, 0, 1, 0);
            u = PlaneChannel(f, uFirst ? 1 : 2, rowShift, 1, 1, 0);
            v = PlaneChannel(f, uFirst ? 2 : 1, rowShift, 1, 1, 0);
            break;
        }
        case F::Format_Y8:
            y = PlaneChannel(f, 0, 0, 0, 1, 0);
            u = v = y;
            break;
        default:
            return false;
    }
    return y.base && u.base && v.base;
}

bool ConvertMapped(const QVideoFrame& f, int width, int height, std::uint8_t* out) {
    Layout layout;
    layout.width = f.width();
    layout.height = f.height();
    layout.bottomUp = f.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop;
    if (!YuvLayout(f, layout))
        return false;
    if (f.pixelFormat() == QVideoFrameFormat::Format_Y8) {
        const bool full = f.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full;
        const int scale = Fixed(full ? 1.0 : 255.0 / 219.0), offset = full ? 0 : 16;
        Resample(layout, width, height, out, [=](int y, int, int, std::uint8_t* bgr) {
            bgr[0] = bgr[1] = bgr[2] =
                ClampByte(((y - offset) * scale + (1 << (Fraction - 1))) >> Fraction);
        });
        return true;
    }
    Resample(layout, width, height, out, YuvToBgr(f.surfaceFormat()));
    return true;
}

// Decodes a JPEG camera frame, letting the decoder scale it down by a power of two while it still
// gives at least 2 x 2 source pixels per delivered pixel: a 640 x 480 frame for 160 x 120 is
// decoded at 320 x 240, which takes a fraction of the full decode.
QImage DecodeJpeg(const std::uint8_t* data, qsizetype bytes, QSize delivered) {
    if (data == nullptr || bytes <= 0)
        return {};
    QByteArray jpeg = QByteArray::fromRawData(reinterpret_cast<const char*>(data), bytes);
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize full = reader.size();
    int factor = 1;
    while (factor < 8 && full.width() / (2 * factor) >= 2 * delivered.width() &&
           full.height() / (2 * factor) >= 2 * delivered.height())
        factor *= 2;
    if (factor > 1 && full.width() % factor == 0 && full.height() % factor == 0)
        reader.setScaledSize(full / factor);
    return reader.read();
}

}  // namespace

bool ConvertImage(const QImage& image, int width, int height, std::uint8_t* out) {
    if (image.isNull() || width <= 0 || height <= 0)
        return false;
    // The formats that decoders and Qt's own frame conversion give are read in place; any
    // other is converted first.
    QImage source = image;
    switch (source.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied:
        case QImage::Format_RGB888:
        case QImage::Format_BGR888:
        case QImage::Format_Grayscale8:
            break;
        default:
            source = source.convertToFormat(QImage::Format_RGB32);
            if (source.isNull())
                return false;
            break;
    }
    // Byte offsets of red, green and blue within a pixel, and the pixel's size.
    int r = 0, g = 1, b = 2, step = 3;
    switch (source.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:  // one 0xAARRGGBB word per pixel
            step = 4;
            if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
                r = 2;
                b = 0;
            } else {
                r = 1;
                g = 2;
                b = 3;
            }
            break;
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied:
            step = 4;
            break;
        case QImage::Format_BGR888:
            r = 2;
            b = 0;
            break;
        case QImage::Format_Grayscale8:
            r = g = b = 0;
            step = 1;
            break;
        default:
            break;
    }
    Layout layout;
    layout.width = source.width();
    layout.height = source.height();
    const std::uint8_t* base = source.constBits();
    const std::ptrdiff_t stride = source.bytesPerLine();
    layout.channels = {Channel{base, stride, 0, 0, step, r}, Channel{base, stride, 0, 0, step, g},
                       Channel{base, stride, 0, 0, step, b}};
    Resample(layout, width, height, out, RgbToBgr);
    return true;
}

bool ConvertVideoFrame(const QVideoFrame& frame, int width, int height, std::uint8_t* out) {
    if (!frame.isValid() || width <= 0 || height <= 0)
        return false;
    QVideoFrame f(frame);
    using F = QVideoFrameFormat;
    const F::PixelFormat format = f.pixelFormat();
    const bool yuv = format == F::Format_YUYV || format == F::Format_UYVY ||
                     format == F::Format_NV12 || format == F::Format_NV21 ||
                     format == F::Format_YUV420P || format == F::Format_YV12 ||
                     format == F::Format_YUV422P || format == F::Format_Y8;
    // Every other format (the RGB orders, 10- and 16-bit YUV, textures) goes through Qt's own
    // conversion, which knows their layouts; JPEG is decoded.
    if (!yuv && format != F::Format_Jpeg)
        return ConvertImage(f.toImage(), width, height, out);
    if (f.width() <= 0 || f.height() <= 0 || !f.map(QVideoFrame::ReadOnly))
        return false;
    const bool ok =
        yuv ? ConvertMapped(f, width, height, out)
            : ConvertImage(DecodeJpeg(f.bits(0), f.mappedBytes(0), QSize(width, height)), width,
                           height, out);
    f.unmap();
    return ok;
}

}  // namespace nimbrel
