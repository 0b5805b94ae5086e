// SPDX-License-Identifier: GPL-3.0-or-later
// Camera frames for tests, in the pixel formats cameras deliver, made from an RGB picture.
#pragma once

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace nimbrel::test {

// Renders a picture, given as a function from pixel position to colour, into a mapped QVideoFrame
// in one of several camera pixel formats. MakeFrame calls the picture function for each pixel; the
// YUV formats pass every colour through ToYuv and take shared chroma from ChromaOf, while the RGB
// formats only reorder the bytes. The picture function may be called several times for one
// position, so it must give the same colour each time.
struct Rgb {
    int r, g, b;
};

using Picture = std::function<Rgb(int x, int y)>;  // y from the top

struct Yuv {
    int y, u, v;
};

// BT.601, video range: what Qt assumes for a camera frame without colour information.
inline Yuv ToYuv(Rgb c) {
    const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    // The divisor is twice the largest value of the difference above it, so cb and cr span -127.5
    // to 127.5. Pure blue gives y = 29.07 and cb = 225.93 / 1.772 = 127.5, stored as 128 + 112 =
    // 240.
    const double cb = (c.b - y) / (2 * (1 - 0.114));
    const double cr = (c.r - y) / (2 * (1 - 0.299));
    return {static_cast<int>(std::lround(16 + y * 219 / 255)),
            static_cast<int>(std::lround(128 + cb * 224 / 255)),
            static_cast<int>(std::lround(128 + cr * 224 / 255))};
}

// The average of the picture's chroma over the 2 x 2 (or 2 x 1) pixels that share it.
inline Yuv ChromaOf(const Picture& p, int x, int y, int rows) {
    int u = 0, v = 0, n = 0;
    for (int dy = 0; dy < rows; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            const Yuv c = ToYuv(p(x + dx, y + dy));
            u += c.u;
            v += c.v;
            ++n;
        }
    // Adding n / 2 rounds to nearest instead of down: u values 100 and 101 give (201 + 1) / 2 =
    // 101. The y of the result is a filler that no caller reads.
    return {0, (u + n / 2) / n, (v + n / 2) / n};
}

// The YUV formats write pixels in pairs, so w must be even, and h too where chroma is shared over
// two rows. The result is an invalid frame when mapping fails or the format has no case here.
inline QVideoFrame MakeFrame(QVideoFrameFormat::PixelFormat format, int w, int h,
                             const Picture& p) {
    QVideoFrame frame(QVideoFrameFormat(QSize(w, h), format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // x counts bytes, not pixels, and rows are bytesPerLine apart because Qt may pad them. The
    // reference holds only while the frame is mapped.
    auto at = [&](int plane, int x, int y) -> std::uint8_t& {
        return frame.bits(plane)[static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine(plane) + x];
    };
    const auto b = [](int v) { return static_cast<std::uint8_t>(v); };
    switch (format) {
        case QVideoFrameFormat::Format_YUYV:
        case QVideoFrameFormat::Format_UYVY: {
            const bool yuyv = format == QVideoFrameFormat::Format_YUYV;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; x += 2) {
                    const Yuv c = ChromaOf(p, x, y, 1);
                    const int y0 = ToYuv(p(x, y)).y, y1 = ToYuv(p(x + 1, y)).y;
                    // Two pixels share four bytes: Y U Y V or U Y V Y. The pair at x = 4 fills
                    // bytes 8 to 11.
                    const int bytes[4] = {yuyv ? y0 : c.u, yuyv ? c.u : y0, yuyv ? y1 : c.v,
                                          yuyv ? c.v : y1};
                    for (int i = 0; i < 4; ++i)
                        at(0, 2 * x + i, y) = b(bytes[i]);
                }
            break;
        }
        case QVideoFrameFormat::Format_NV12:
        case QVideoFrameFormat::Format_NV21:
        case QVideoFrameFormat::Format_YUV420P:
        case QVideoFrameFormat::Format_YV12: {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    at(0, x, y) = b(ToYuv(p(x, y)).y);
            for (int y = 0; y < h; y += 2)
                for (int x = 0; x < w; x += 2) {
                    const Yuv c = ChromaOf(p, x, y, 2);
                    if (format == QVideoFrameFormat::Format_NV12) {
                        // Each chroma pair takes two bytes for two pixels, so the even x is
                        // already the byte offset of the pair.
                        at(1, x, y / 2) = b(c.u);
                        at(1, x + 1, y / 2) = b(c.v);
                    } else if (format == QVideoFrameFormat::Format_NV21) {
                        at(1, x, y / 2) = b(c.v);
                        at(1, x + 1, y / 2) = b(c.u);
                    } else {
                        const bool i420 = format == QVideoFrameFormat::Format_YUV420P;
                        // YV12 stores V ahead of U, which swaps planes 1 and 2 against YUV420P.
                        at(i420 ? 1 : 2, x / 2, y / 2) = b(c.u);
                        at(i420 ? 2 : 1, x / 2, y / 2) = b(c.v);
                    }
                }
            break;
        }
        case QVideoFrameFormat::Format_BGRA8888:
        case QVideoFrameFormat::Format_BGRX8888:
        case QVideoFrameFormat::Format_RGBA8888:
        case QVideoFrameFormat::Format_RGBX8888: {
            const bool bgr = format == QVideoFrameFormat::Format_BGRA8888 ||
                             format == QVideoFrameFormat::Format_BGRX8888;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const Rgb c = p(x, y);
                    at(0, 4 * x + 0, y) = b(bgr ? c.b : c.r);
                    at(0, 4 * x + 1, y) = b(c.g);
                    at(0, 4 * x + 2, y) = b(bgr ? c.r : c.b);
                    at(0, 4 * x + 3, y) = 255;
                }
            break;
        }
        default:
            frame.unmap();
            return {};
    }
    frame.unmap();
    return frame;
}

}  // namespace nimbrel::test
