// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of a camera frame on its way to the TxFrameStore: conversion from the camera's pixel
// format at 640 x 480 to the delivered 160 x 120 frame, plus the frame callback with TX on.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <vector>

#include "camera/frame_conversion.h"
#include "core/capture/frame_grabber.h"
#include "tests/camera/test_frames.h"

namespace nimbrel {
namespace {

// Times the path of a camera frame with Google Benchmark: a synthetic gradient picture is
// converted into a byte buffer, and a header pointing at that buffer goes to OnCameraFrame. One
// benchmark runs this for several raw pixel formats, one times the callback alone, and one starts
// from JPEG data. Pictures are built before the timed loops, so their cost is not counted. main
// sets up Qt before running them.
struct NoTitle : MainWindowTitle {
    void SetWindowText(const char*) override {}
};

test::Rgb Gradient(int x, int y) {
    // The divisors keep each channel within 0 to 255: at the last pixel, 639 and 479, all three
    // come to 254.
    return {x * 255 / 640, y * 255 / 480, (x + y) * 255 / 1120};
}

void ConvertAndGrab(benchmark::State& state, const QVideoFrame& frame) {
    NoTitle title;
    int txActive = 1;
    TxFrameStore store;
    FrameGrabber grabber{&title, &txActive, &store, {}};
    std::vector<std::uint8_t> delivered(CameraFrameBytes);
    for (auto _ : state) {
        // A failed conversion ends the run with an error, so no time is reported for work that was
        // not done.
        if (!ConvertVideoFrame(frame, CameraWidth, CameraHeight, delivered.data())) {
            state.SkipWithError("conversion failed");
            break;
        }
        const VideoHeader header{delivered.data(), static_cast<std::uint32_t>(delivered.size())};
        benchmark::DoNotOptimize(OnCameraFrame(grabber, &header));
        // Makes the compiler treat memory as read and written, so that stores to the buffers are
        // not dropped from the timing.
        benchmark::ClobberMemory();
    }
}

void BM_CameraFrame(benchmark::State& state) {
    const auto format = static_cast<QVideoFrameFormat::PixelFormat>(state.range(0));
    state.SetLabel(QVideoFrameFormat::pixelFormatToString(format).toStdString() + " 640x480");
    ConvertAndGrab(state, test::MakeFrame(format, 640, 480, Gradient));
}
BENCHMARK(BM_CameraFrame)
    ->Arg(QVideoFrameFormat::Format_YUYV)
    ->Arg(QVideoFrameFormat::Format_NV12)
    ->Arg(QVideoFrameFormat::Format_YUV420P)
    ->Arg(QVideoFrameFormat::Format_BGRA8888)
    ->Unit(benchmark::kMicrosecond);

// The frame callback alone, TX on, for a delivered 160 x 120 frame.
void BM_OnCameraFrame(benchmark::State& state) {
    NoTitle title;
    int txActive = 1;
    TxFrameStore store;
    FrameGrabber grabber{&title, &txActive, &store, {}};
    std::vector<std::uint8_t> delivered(CameraFrameBytes);
    // The cast wraps, so the bytes repeat 0 to 255.
    for (std::size_t i = 0; i < delivered.size(); ++i)
        delivered[i] = static_cast<std::uint8_t>(i);
    const VideoHeader header{delivered.data(), static_cast<std::uint32_t>(delivered.size())};
    for (auto _ : state) {
        benchmark::DoNotOptimize(OnCameraFrame(grabber, &header));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OnCameraFrame)->Unit(benchmark::kMicrosecond);

// A JPEG camera mode: decoding is part of the cost.
void BM_CameraFrameJpeg(benchmark::State& state) {
    QImage image(640, 480, QImage::Format_RGB888);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const test::Rgb c = Gradient(x, y);
            image.setPixel(x, y, qRgb(c.r, c.g, c.b));
        }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    QVideoFrame frame(QVideoFrameFormat(QSize(640, 480), QVideoFrameFormat::Format_Jpeg));
    // The JPEG must fit in the mapped plane; otherwise the copy below would overrun it.
    if (!frame.map(QVideoFrame::WriteOnly) || frame.mappedBytes(0) < jpeg.size()) {
        // Qt gives no JPEG frame buffer of its own here: time the decode and conversion instead.
        NoTitle title;
        int txActive = 1;
        TxFrameStore store;
        FrameGrabber grabber{&title, &txActive, &store, {}};
        std::vector<std::uint8_t> delivered(CameraFrameBytes);
        state.SetLabel("decoded with QImage::fromData");
        for (auto _ : state) {
            // Decoding stays inside the loop because it is part of the measured cost.
            ConvertImage(QImage::fromData(jpeg, "JPG"), CameraWidth, CameraHeight,
                         delivered.data());
            const VideoHeader header{delivered.data(),
                                     static_cast<std::uint32_t>(delivered.size())};
            benchmark::DoNotOptimize(OnCameraFrame(grabber, &header));
        }
        return;
    }
    std::memcpy(frame.bits(0), jpeg.constData(), static_cast<std::size_t>(jpeg.size()));
    // Ends the write mapping before the conversion reads the frame.
    frame.unmap();
    ConvertAndGrab(state, frame);
}
BENCHMARK(BM_CameraFrameJpeg)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nimbrel

int main(int argc, char** argv) {
    // Must precede QGuiApplication, which picks its platform plugin on construction. The 0 keeps a
    // value already set in the environment, so another platform can still be chosen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
