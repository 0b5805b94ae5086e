// Frame conversion; see frame_conversion.h.
#include "capture/frame_conversion.h"

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace nimbrel {
namespace {

// At most this many source samples per delivered pixel in each direction: enough to average a
// 640 x 480 camera into 160 x 120 in full, and a bound on the work for larger modes.
constexpr int MaxSamples = 4;

// The source positions averaged into each delivered column (or row).
struct Taps {
    // Only the first counts[d] entries of positions[d] are set; the rest stay zero and must not be
    // averaged in.
    std::vector<std::array<int, MaxSamples>> positions;
    std::vector<int> counts;
};

// Delivered pixel d covers the source from d * source / delivered up to the same for d + 1, so
// ranges meet without gaps when shrinking. source must be at least 1.
Taps MakeTaps(int source, int delivered, bool reversed) {
    Taps taps;
    taps.positions.resize(delivered);
    taps.counts.resize(delivered);
    for (int d = 0; d < delivered; ++d) {
        const long long first = static_cast<long long>(d) * source / delivered;
        // When enlarging, a range can come out empty and is widened to one pixel: with source 80
        // and delivered 160, d = 0 gives 0 to 0, which becomes 0 to 1.
        long long last = static_cast<long long>(d + 1) * source / delivered;
        if (last <= first)
            last = first + 1;
        const int span = static_cast<int>(last - first);
        const int count = std::min(span, MaxSamples);
        for (int i = 0; i < count; ++i) {
            // Takes the middle of each of count equal parts of the range: a span of 8 with 4
            // samples gives offsets 1, 3, 5 and 7, a span of 4 gives 0, 1, 2 and 3.
            int p =
                static_cast<int>(first + (static_cast<long long>(2 * i + 1) * span) / (2 * count));
            p = std::clamp(p, 0, source - 1);
            // Turning the index round here lets the sample functions address rows as they lie in
            // memory: of 480 bottom-up rows, position 0 becomes 479.
            taps.positions[d][i] = reversed ? source - 1 - p : p;
        }
        taps.counts[d] = count;
    }
    return taps;
}

// Three channels in the order the sample function chooses: Y, Cb, Cr or red, green, blue. It also
// holds sums, at most 16 samples of 255, or 4080.
struct Triple {
    int a = 0, b = 0, c = 0;
};

// Averages sample(x, y) over the taps of every delivered pixel and writes finish(average) bottom
// row first: delivered row r (from the top) goes to buffer row height - 1 - r.
template <class Sample, class Finish>
void Resample(int sourceWidth, int sourceHeight, bool sourceBottomUp, int width, int height,
              std::uint8_t* out, Sample sample, Finish finish) {
    const Taps columns = MakeTaps(sourceWidth, width, false);
    const Taps rows = MakeTaps(sourceHeight, height, sourceBottomUp);
    for (int r = 0; r < height; ++r) {
        // For 160 x 120 the top row starts at byte 119 * 480 = 57120 and the bottom row at byte 0.
        std::uint8_t* line = out + static_cast<std::size_t>(height - 1 - r) * width * 3;
        for (int x = 0; x < width; ++x) {
            Triple sum;
            for (int j = 0; j < rows.counts[r]; ++j) {
                const int sy = rows.positions[r][j];
                for (int i = 0; i < columns.counts[x]; ++i) {
                    const Triple s = sample(columns.positions[x][i], sy);
                    sum.a += s.a;
                    sum.b += s.b;
                    sum.c += s.c;
                }
            }
            // n is at least 1, since MakeTaps gives every pixel a sample. Adding n / 2 rounds to
            // nearest: a sum of 10 over 4 samples gives (10 + 2) / 4 = 3.
            const int n = rows.counts[r] * columns.counts[x];
            finish(Triple{(sum.a + n / 2) / n, (sum.b + n / 2) / n, (sum.c + n / 2) / n},
                   line + 3 * x);
        }
    }
}

// YUV input can give colours outside the byte range; they stop at 0 or 255, where the cast alone
// would wrap round.
std::uint8_t ClampByte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Turns averaged Y, Cb, Cr into blue, green, red by the frame's colour space and range.
class YuvToBgr {
  public:
    explicit YuvToBgr(const QVideoFrameFormat& format) {
        // BT.601 weights, kept for every colour space without a case below, an unstated one
        // included.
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
        // An unstated range counts as video range, where Y runs from 16 to 235 and chroma spans
        // 224 steps.
        const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
        yOffset_ = full ? 0.0 : 16.0;
        yScale_ = full ? 1.0 : 255.0 / 219.0;
        const double cScale = full ? 1.0 : 255.0 / 224.0;
        const double kg = 1.0 - kr - kb;
        // With BT.601 weights and full range the factors are 1.402 for red, 1.772 for blue, and
        // about -0.344 and -0.714 for green; video range multiplies each by 255 / 224.
        crToR_ = 2.0 * (1.0 - kr) * cScale;
        cbToB_ = 2.0 * (1.0 - kb) * cScale;
        cbToG_ = -2.0 * (1.0 - kb) * kb / kg * cScale;
        crToG_ = -2.0 * (1.0 - kr) * kr / kg * cScale;
    }

    // Runs once per delivered pixel, after averaging. In video range, Y = 235 with both chromas at
    // 128 gives 219 * 255 / 219 = 255 in all three bytes.
    void operator()(Triple yuv, std::uint8_t* bgr) const {
        const double y = (yuv.a - yOffset_) * yScale_;
        const double cb = yuv.b - 128.0;
        const double cr = yuv.c - 128.0;
        bgr[0] = ClampByte(y + cbToB_ * cb);
        bgr[1] = ClampByte(y + cbToG_ * cb + crToG_ * cr);
        bgr[2] = ClampByte(y + crToR_ * cr);
    }

  private:
    double yOffset_, yScale_, crToR_, cbToB_, cbToG_, crToG_;
};

// Packed 4:2:2: two pixels in four bytes; yFirst for Y U Y V, else U Y V Y.
bool ConvertPacked422(const QVideoFrame& f, bool yFirst, int width, int height, std::uint8_t* out) {
    // The frame must be mapped by the caller. The null check comes before Resample writes
    // anything, which keeps out untouched on failure.
    const std::uint8_t* base = f.bits(0);
    if (base == nullptr)
        return false;
    const int stride = f.bytesPerLine(0);
    const int yAt = yFirst ? 0 : 1, uAt = yFirst ? 1 : 0, vAt = yFirst ? 3 : 2;
    const bool bottomUp = f.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop;
    Resample(
        f.width(), f.height(), bottomUp, width, height, out,
        [&](int x, int y) {
            // x = 5 lies in the group at bytes 8 to 11: for Y U Y V its Y is at 8 + 0 + 2 = 10, U
            // at 9 and V at 11. Rows are stepped by the stride, as lines may be padded.
            const std::uint8_t* pair = base + static_cast<std::ptrdiff_t>(y) * stride + 4 * (x / 2);
            return Triple{pair[yAt + 2 * (x & 1)], pair[uAt], pair[vAt]};
        },
        YuvToBgr(f.surfaceFormat()));
    return true;
}

// Y plane plus chroma, subsampled by 2 across and by chromaRowShift rows down; chroma either
// interleaved in one plane (uFirst telling the order) or in two planes.
bool ConvertPlanar(const QVideoFrame& f, bool interleaved, bool uFirst, int chromaRowShift,
                   int width, int height, std::uint8_t* out) {
    const std::uint8_t* yPlane = f.bits(0);
    const int yStride = f.bytesPerLine(0);
    const bool bottomUp = f.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop;
    if (interleaved) {
        const std::uint8_t* cPlane = f.bits(1);
        const int cStride = f.bytesPerLine(1);
        if (yPlane == nullptr || cPlane == nullptr)
            return false;
        const int uAt = uFirst ? 0 : 1, vAt = uFirst ? 1 : 0;
        Resample(
            f.width(), f.height(), bottomUp, width, height, out,
            [&](int x, int y) {
                // With chromaRowShift 1, x = 5 and y = 7 use chroma row 3 and its bytes 4 and 5,
                // shared by a block of 2 x 2 pixels.
                const std::uint8_t* c = cPlane +
                                        static_cast<std::ptrdiff_t>(y >> chromaRowShift) * cStride +
                                        2 * (x / 2);
                return Triple{yPlane[static_cast<std::ptrdiff_t>(y) * yStride + x], c[uAt], c[vAt]};
            },
            YuvToBgr(f.surfaceFormat()));
        return true;
    }
    // Pointer and stride must swap together when V is stored ahead of U, so all four lines choose
    // the plane by uFirst.
    const std::uint8_t* uPlane = f.bits(uFirst ? 1 : 2);
    const std::uint8_t* vPlane = f.bits(uFirst ? 2 : 1);
    const int uStride = f.bytesPerLine(uFirst ? 1 : 2);
    const int vStride = f.bytesPerLine(uFirst ? 2 : 1);
    if (yPlane == nullptr || uPlane == nullptr || vPlane == nullptr)
        return false;
    Resample(
        f.width(), f.height(), bottomUp, width, height, out,
        [&](int x, int y) {
            // y is already the row in memory, so the shift finds the matching chroma row in
            // bottom-up frames too.
            const std::ptrdiff_t cy = y >> chromaRowShift;
            return Triple{yPlane[static_cast<std::ptrdiff_t>(y) * yStride + x],
                          uPlane[cy * uStride + x / 2], vPlane[cy * vStride + x / 2]};
        },
        YuvToBgr(f.surfaceFormat()));
    return true;
}

// The grey value is repeated in three channels to share Resample; only the first average is used
// at the end.
bool ConvertGrey(const QVideoFrame& f, int width, int height, std::uint8_t* out) {
    const std::uint8_t* plane = f.bits(0);
    if (plane == nullptr)
        return false;
    const int stride = f.bytesPerLine(0);
    const bool bottomUp = f.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop;
    const bool full = f.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full;
    Resample(
        f.width(), f.height(), bottomUp, width, height, out,
        [&](int x, int y) {
            const int v = plane[static_cast<std::ptrdiff_t>(y) * stride + x];
            return Triple{v, v, v};
        },
        [full](Triple t, std::uint8_t* bgr) {
            // Video range is stretched: 126 becomes 110 * 255 / 219, about 128.08, stored as 128.
            // Values below 16 or above 235 are clamped.
            const std::uint8_t g = full ? ClampByte(t.a) : ClampByte((t.a - 16) * 255.0 / 219.0);
            bgr[0] = bgr[1] = bgr[2] = g;
        });
    return true;
}

}  // namespace

bool ConvertImage(const QImage& image, int width, int height, std::uint8_t* out) {
    if (image.isNull() || width <= 0 || height <= 0)
        return false;
    // The formats that decoders and Qt's own frame conversion give are read in place; any
    // other is converted first.
    QImage source = image;
    // Byte offsets of the channels and the size of a pixel, preset for RGB888; not used when
    // packed32 is set.
    int r = 0, g = 1, b = 2, step = 3;
    bool packed32 = false;
    switch (source.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            // These pixels are 32-bit numbers whose byte order in memory depends on the machine,
            // so they are read through QRgb and not by byte offset. Alpha is ignored.
            packed32 = true;
            break;
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied:
            step = 4;
            break;
        case QImage::Format_RGB888:
            break;
        case QImage::Format_BGR888:
            r = 2;
            b = 0;
            break;
        case QImage::Format_Grayscale8:
            // The one grey byte serves as red, green and blue.
            r = g = b = 0;
            step = 1;
            break;
        default:
            source = source.convertToFormat(QImage::Format_RGB32);
            if (source.isNull())
                return false;
            packed32 = true;
            break;
    }
    // No clamping is needed, as rounded averages of bytes stay within 0 to 255.
    const auto toBgr = [](Triple t, std::uint8_t* bgr) {
        bgr[0] = static_cast<std::uint8_t>(t.c);
        bgr[1] = static_cast<std::uint8_t>(t.b);
        bgr[2] = static_cast<std::uint8_t>(t.a);
    };
    // QImage rows run from the top down, so neither call asks for reversed rows.
    if (packed32) {
        Resample(
            source.width(), source.height(), false, width, height, out,
            [&](int x, int y) {
                const QRgb p = reinterpret_cast<const QRgb*>(source.constScanLine(y))[x];
                return Triple{qRed(p), qGreen(p), qBlue(p)};
            },
            toBgr);
        return true;
    }
    Resample(
        source.width(), source.height(), false, width, height, out,
        [&](int x, int y) {
            const std::uint8_t* p = source.constScanLine(y) + step * x;
            return Triple{p[r], p[g], p[b]};
        },
        toBgr);
    return true;
}

bool ConvertVideoFrame(const QVideoFrame& frame, int width, int height, std::uint8_t* out) {
    if (!frame.isValid() || width <= 0 || height <= 0)
        return false;
    // map() is not const, so a copy is mapped; copies of a QVideoFrame share their buffer, and no
    // pixels are duplicated.
    QVideoFrame f(frame);
    const QVideoFrameFormat::PixelFormat format = f.pixelFormat();
    // This list and the switch below must agree: a format added only here would reach the default
    // case and return false.
    const bool own =
        format == QVideoFrameFormat::Format_YUYV || format == QVideoFrameFormat::Format_UYVY ||
        format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21 ||
        format == QVideoFrameFormat::Format_YUV420P || format == QVideoFrameFormat::Format_YV12 ||
        format == QVideoFrameFormat::Format_YUV422P || format == QVideoFrameFormat::Format_Y8 ||
        format == QVideoFrameFormat::Format_Jpeg;
    // Every other format (the RGB orders, 10- and 16-bit YUV, textures) goes through Qt's own
    // conversion, which knows their layouts.
    if (!own)
        return ConvertImage(f.toImage(), width, height, out);
    // An empty frame is stopped here because MakeTaps needs at least one source pixel. The plane
    // pointers hold only between map and unmap.
    if (f.width() <= 0 || f.height() <= 0 || !f.map(QVideoFrame::ReadOnly))
        return false;
    bool ok = false;
    switch (format) {
        case QVideoFrameFormat::Format_YUYV:
            ok = ConvertPacked422(f, true, width, height, out);
            break;
        case QVideoFrameFormat::Format_UYVY:
            ok = ConvertPacked422(f, false, width, height, out);
            break;
        case QVideoFrameFormat::Format_NV12:
            ok = ConvertPlanar(f, true, true, 1, width, height, out);
            break;
        case QVideoFrameFormat::Format_NV21:
            ok = ConvertPlanar(f, true, false, 1, width, height, out);
            break;
        case QVideoFrameFormat::Format_YUV420P:
            ok = ConvertPlanar(f, false, true, 1, width, height, out);
            break;
        case QVideoFrameFormat::Format_YV12:
            ok = ConvertPlanar(f, false, false, 1, width, height, out);
            break;
        case QVideoFrameFormat::Format_YUV422P:
            // 4:2:2 halves the chroma across but not down, hence a row shift of 0 where the 4:2:0
            // formats have 1.
            ok = ConvertPlanar(f, false, true, 0, width, height, out);
            break;
        case QVideoFrameFormat::Format_Y8:
            ok = ConvertGrey(f, width, height, out);
            break;
        case QVideoFrameFormat::Format_Jpeg:
            // Decoding reads the compressed bytes from the mapped frame, so it must finish before
            // unmap. Data that do not decode give a null image, which ConvertImage turns down.
            ok = ConvertImage(QImage::fromData(f.bits(0), f.mappedBytes(0), "JPG"), width, height,
                              out);
            break;
        default:
            break;
    }
    // The cases set ok and do not return, so that a failed conversion also gets here and the frame
    // is unmapped.
    f.unmap();
    return ok;
}

}  // namespace nimbrel
