// SPDX-License-Identifier: GPL-3.0-or-later
// CPU taken by the camera preview: a capture window previewing at one frame every 200 ms, fed by a
// test driver that pushes 640 x 480 YUYV frames at 30 a second as a webcam would, with TX on so
// that every preview frame is reduced into the TxFrameStore. Prints the process's CPU time over
// the run as a share of one core, with the preview on and, for comparison, off.
// Usage: preview_load [seconds per phase, default 10]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "camera/camera_window.h"
#include "tests/camera/push_driver.h"
#include "tests/camera/test_frames.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct NoTitle : nimbrel::MainWindowTitle {
    void SetWindowText(const char*) override {}
};

}  // namespace

int main(int argc, char** argv) {
    using namespace nimbrel;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;

    auto driver = std::make_unique<PushDriver>("Load camera");
    PushDriver* camera = driver.get();
    std::vector<std::unique_ptr<VideoDriver>> list;
    list.push_back(std::move(driver));
    VideoDriverList drivers(std::move(list));

    QWidget mainWindow;
    mainWindow.resize(368, 186);
    mainWindow.show();
    NoTitle title;
    int txActive = 1;
    TxFrameStore store;
    FrameGrabber grabber{&title, &txActive, &store, {}};
    int frames = 0;
    auto* window = new CameraWindow(&mainWindow, drivers);
    window->SetFrameCallback([&](const VideoHeader* header) {
        ++frames;
        return OnCameraFrame(grabber, header);
    });
    window->DriverConnect(0);
    window->SetPreviewRate(200);
    window->Move(10, 10, 160, 120);

    // Two frames in turn: a video sink passes a frame on only when it differs from the last.
    const QVideoFrame webcamFrames[2] = {
        test::MakeFrame(QVideoFrameFormat::Format_YUYV, 640, 480,
                        [](int x, int y) {
                            return test::Rgb{x % 256, y % 256, 128};
                        }),
        test::MakeFrame(QVideoFrameFormat::Format_YUYV, 640, 480, [](int x, int y) {
            return test::Rgb{y % 256, x % 256, 64};
        })};
    int next = 0;
    QTimer webcam;
    webcam.setInterval(33);
    QObject::connect(&webcam, &QTimer::timeout, [&] {
        camera->Push(webcamFrames[next]);
        next ^= 1;
    });
    webcam.start();

    for (bool preview : {true, false}) {
        window->SetPreview(preview);
        frames = 0;
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = CpuSeconds();
        QTest::qWait(seconds * 1000);
        const double cpu = CpuSeconds() - cpu0;
        const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
        std::printf("preview %-3s: %5.2f%% of one core over %.1f s, %d preview frames (%.2f/s)\n",
                    preview ? "on" : "off", 100.0 * cpu / elapsed, elapsed, frames,
                    frames / elapsed);
    }
    window->Destroy();
    return 0;
}
