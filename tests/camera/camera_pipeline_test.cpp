// SPDX-License-Identifier: GPL-3.0-or-later
// The capture window on real Qt Multimedia cameras: the test cameras of the GStreamer plugin
// run through QCamera, the capture session and the video sink into the CameraDriver, the preview
// and the frame grabber. The cameras listed, the format dialog, every pixel format and JPEG the
// right way up, preview on and off, driver switches and disconnects while transmitting, a camera
// that goes away and one that cannot be opened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cmath>

#include "camera/camera_window.h"
#include "camera/station_capture.h"
#include "tests/camera/capture_rig.h"
#include "tests/camera/test_cameras.h"

namespace nimbrel {
namespace {

// Camera 0 offers every raw format Qt passes on, camera 1 JPEG only; both show a grey ramp from
// black at the top to white at the bottom. Camera 2 cannot be opened, camera 3 shows a flat grey
// of 80 (0x50), camera 4 is one too many.
const char* const GradientModes =
    "160x120/YUY2/30,320x240/NV12/30,640x480/YUY2/30,640x480/NV12/30,640x480/I420/30,"
    "640x480/YV12/30,640x480/UYVY/30,640x480/NV21/30,640x480/GRAY8/30,640x480/BGRx/30,"
    "640x480/RGBA/30";
constexpr int GradientCamera = 0, JpegCamera = 1, BusyCamera = 2, GreyCamera = 3;
constexpr int Grey = 80;

[[maybe_unused]] const bool camerasSet = [] {
    test::UseTestCameras(
        {{"NIMBREL_TEST_CAMERAS", "5"},
         {"NIMBREL_TEST_CAMERA0_NAME", "Gradient camera"},
         {"NIMBREL_TEST_CAMERA0_MODES", GradientModes},
         {"NIMBREL_TEST_CAMERA0_SOURCE", "pattern=gradient"},
         {"NIMBREL_TEST_CAMERA1_NAME", "JPEG camera"},
         {"NIMBREL_TEST_CAMERA1_MODES", "640x480/JPEG/30,320x240/JPEG/15"},
         {"NIMBREL_TEST_CAMERA1_SOURCE", "pattern=gradient"},
         {"NIMBREL_TEST_CAMERA2_NAME", "Busy camera"},
         {"NIMBREL_TEST_CAMERA2_FAIL", "1"},
         {"NIMBREL_TEST_CAMERA3_NAME", "Grey camera"},
         {"NIMBREL_TEST_CAMERA3_MODES", "320x240/YUY2/30"},
         {"NIMBREL_TEST_CAMERA3_SOURCE", "pattern=solid-color foreground-color=0xff505050"},
         {"NIMBREL_TEST_CAMERA4_NAME", "Fifth camera"}});
    return true;
}();

constexpr int WaitMs = 10000;

// The grey of TxPicture row r for the ramp: the mean of the camera rows under it. The test
// source paints Y from 16 to 235 whatever the format says; for YUV that is video range, and the
// conversion stretches it to 0 to 255; grey frames and JPEG count as full range, so it stays.
struct Ramp {
    double black = 0, white = 255;
    double Grey(int row) const { return black + (white - black) * (row + 0.5) / TxPictureHeight; }
};
constexpr Ramp FullRamp{0, 255}, VideoRangeRamp{16, 235};

struct SystemCameras {
    VideoDriverList drivers = VideoDriverList::SystemCameras();
};

struct CameraPipeline : ::testing::Test, SystemCameras, test::CaptureRig {
    // Whether each frame handed on was flat (every delivered pixel near one grey) or not.
    std::vector<bool> flat;
    std::uint32_t lastBytes = 0;

    CameraPipeline() : CaptureRig(drivers) {
        onFrame = [this](const VideoHeader& header) {
            lastBytes = header.dwBufferLength;
            const auto [low, high] =
                std::minmax_element(header.lpData, header.lpData + header.dwBufferLength);
            flat.push_back(*high - *low < 8);
        };
    }

    // Waits for count more frames through the preview into the grabber.
    bool WaitFrames(int count) {
        const int target = frames + count;
        return QTest::qWaitFor([&] { return frames >= target; }, WaitMs);
    }
    // The largest distance of any TxFrameStore byte from the ramp.
    double RampError(Ramp ramp = FullRamp) const {
        double worst = 0;
        for (int r = 0; r < TxPictureHeight; ++r)
            for (int x = 0; x < TxPictureWidth; ++x)
                worst = std::max(worst, std::abs(store.At(r * TxPictureWidth + x) - ramp.Grey(r)));
        return worst;
    }
    void ClearStore() {
        for (auto& b : store.bytes)
            b.store(0);
    }
    void Choose(int driver) { HandleCaptureCommand(state, menu, IdFirstDriver + driver); }
};

TEST_F(CameraPipeline, CamerasBecomeDriversZeroToThreeAndTheFirstPreviews) {
    EXPECT_EQ(menu.appended, (std::vector<int>{150, 151, 152, 153})) << "at most four drivers";
    EXPECT_EQ(menu.items[150].text, "&0 Gradient camera");
    EXPECT_EQ(menu.items[151].text, "&1 JPEG camera");
    EXPECT_EQ(menu.items[152].text, "&2 Busy camera");
    EXPECT_EQ(menu.items[153].text, "&3 Grey camera");
    EXPECT_EQ(menu.CheckedDrivers(), (std::vector<int>{150}));
    EXPECT_TRUE(menu.items[IdVideoFormat].enabled);
    EXPECT_EQ(window->ConnectedDriver(), drivers.At(GradientCamera));
    EXPECT_EQ(window->GetStatus().fLiveWindow, 1);

    ASSERT_TRUE(WaitFrames(3));
    EXPECT_EQ(lastBytes, CameraFrameBytes);
    EXPECT_TRUE(title.titles.empty());
    EXPECT_TRUE(window->Message().isEmpty());
}

// Ends the next format dialog: records its camera modes, picks a frame size and a mode, accepts.
void AnswerFormatDialog(QStringList* offered, int frameSize, int mode) {
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return AnswerFormatDialog(offered, frameSize, mode);
        auto* modes = dialog->findChild<QComboBox*>(QStringLiteral("cameraMode"));
        for (int i = 0; i < modes->count(); ++i)
            offered->append(modes->itemText(i));
        modes->setCurrentIndex(mode);
        dialog->findChild<QComboBox*>(QStringLiteral("frameSize"))->setCurrentIndex(frameSize);
        dialog->accept();
    });
}

TEST_F(CameraPipeline, FormatDialogOffersTheCameraModesAndTheChosenSizeReachesTheGrabber) {
    QStringList offered;
    AnswerFormatDialog(&offered, 2, 3);  // 320 x 240 delivered, from 640 x 480 NV12
    HandleCaptureCommand(state, menu, IdVideoFormat);
    ASSERT_EQ(offered.size(), 11);
    EXPECT_EQ(offered[0], QStringLiteral("160 x 120 YUYV, 30 fps"));
    EXPECT_EQ(offered[3], QStringLiteral("640 x 480 NV12, 30 fps"));
    EXPECT_EQ(offered[10], QStringLiteral("640 x 480 RGBA8888, 30 fps"));
    EXPECT_EQ(drivers.At(GradientCamera)->CurrentMode(), 3);

    txActive = 1;
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_EQ(lastBytes, 320u * 240u * 3u);
    ASSERT_FALSE(title.titles.empty());
    EXPECT_EQ(title.titles.back(), WrongFrameSizeTitle);
    EXPECT_TRUE(StoreIs(0, 0)) << "frames of the wrong size are not taken";

    offered.clear();
    AnswerFormatDialog(&offered, 0, 7);  // 160 x 120 from 640 x 480 NV21
    HandleCaptureCommand(state, menu, IdVideoFormat);
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_EQ(lastBytes, CameraFrameBytes);
    EXPECT_LT(RampError(), 6);
}

// Every mode of the gradient and the JPEG camera gives the ramp, black at the top.
TEST_F(CameraPipeline, EveryPixelFormatAndJpegArrivesTheRightWayUp) {
    txActive = 1;
    for (int camera : {GradientCamera, JpegCamera}) {
        // A mode switch within a few milliseconds of a camera's start can stall a GStreamer
        // pipeline for good; the camera runs first.
        Choose(camera);
        ASSERT_TRUE(WaitFrames(1));
        VideoDriver* driver = drivers.At(camera);
        const QStringList modes = driver->ModeNames();
        for (int mode = 0; mode < modes.size(); ++mode) {
            SCOPED_TRACE(modes[mode].toStdString());
            driver->SetMode(mode);
            QTest::qWait(300);  // frames of the mode before are still on their way
            ClearStore();
            ASSERT_TRUE(WaitFrames(2));
            const bool fullRange = camera == JpegCamera || modes[mode].contains("Y8");
            EXPECT_LT(RampError(fullRange ? VideoRangeRamp : FullRamp), 6);
        }
    }
    EXPECT_TRUE(title.titles.empty());
}

TEST_F(CameraPipeline, PreviewOffHandsNothingOnUntilItIsOnAgain) {
    ASSERT_TRUE(WaitFrames(1));
    HandleCaptureCommand(state, menu, IdPreview);
    CaptureMenuOpening(state, menu);
    EXPECT_FALSE(menu.items[IdPreview].checked);
    const int seen = frames;
    QTest::qWait(600);
    EXPECT_EQ(frames, seen);

    HandleCaptureCommand(state, menu, IdPreview);
    CaptureMenuOpening(state, menu);
    EXPECT_TRUE(menu.items[IdPreview].checked);
    EXPECT_TRUE(WaitFrames(2));
}

// Frames that the old camera sent just before a switch (queued while this thread was busy) must
// not reach the transmitter as the new camera's.
TEST_F(CameraPipeline, SwitchingDriversWhileTransmittingTakesOnlyTheNewCamerasFrames) {
    txActive = 1;
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_LT(RampError(), 6);

    QThread::msleep(300);
    Choose(GreyCamera);
    EXPECT_EQ(menu.CheckedDrivers(), (std::vector<int>{153}));
    const std::size_t before = flat.size();
    window->PreviewFrame();
    ASSERT_TRUE(WaitFrames(2));
    for (std::size_t i = before; i < flat.size(); ++i)
        EXPECT_TRUE(flat[i]) << "frame " << i - before << " after the switch is the old camera's";
    EXPECT_TRUE(StoreIs(Grey, 3));

    Choose(GradientCamera);
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_LT(RampError(), 6);
}

TEST_F(CameraPipeline, FramesAfterTheCameraIsStoppedNoLongerReachTheTransmitter) {
    txActive = 1;
    Choose(GreyCamera);
    ASSERT_TRUE(WaitFrames(2));
    QThread::msleep(300);
    // A driver whose connect fails: the grey camera is stopped and nothing replaces it.
    Choose(BusyCamera);
    ClearStore();
    const int seen = frames;
    QTest::qWait(600);
    EXPECT_EQ(frames, seen);
    EXPECT_TRUE(StoreIs(0, 0));

    Choose(GreyCamera);
    ASSERT_TRUE(WaitFrames(1));
    QThread::msleep(300);
    CloseCaptureWindow(state);
    ClearStore();
    QTest::qWait(600);
    EXPECT_TRUE(StoreIs(0, 0));
}

TEST_F(CameraPipeline, CameraThatCannotBeOpenedIsReportedAndTheOtherStillWorks) {
    txActive = 1;
    ASSERT_TRUE(WaitFrames(2));
    Choose(BusyCamera);
    EXPECT_EQ(state.CaptureDriverIndex, BusyCamera);
    EXPECT_EQ(menu.CheckedDrivers(), (std::vector<int>{152}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->Message() == QStringLiteral("Busy camera sends no pictures"); },
        WaitMs))
        << window->Message().toStdString();
    EXPECT_LT(RampError(), 6) << "the transmitter keeps the last picture";

    Choose(GradientCamera);
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_TRUE(window->Message().isEmpty());
}

TEST_F(CameraPipeline, PipelineThatStallsIsReportedAndStartedAgain) {
    txActive = 1;
    ASSERT_TRUE(WaitFrames(2));
    test::StallTestCamera(GradientCamera);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->Message() == QStringLiteral("Gradient camera sends no pictures"); },
        WaitMs));
    EXPECT_LT(RampError(), 6) << "the transmitter keeps the last picture";
    ClearStore();
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_TRUE(window->Message().isEmpty());
    EXPECT_LT(RampError(), 6);
}

// Last in this file: the grey camera stays gone for the rest of the process.
TEST_F(CameraPipeline, CameraThatGoesAwayWhileTransmittingIsReportedAndItsPictureKept) {
    txActive = 1;
    Choose(GreyCamera);
    ASSERT_TRUE(WaitFrames(2));
    ASSERT_TRUE(StoreIs(Grey, 3));

    test::RemoveTestCamera(GreyCamera);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->Message() == QStringLiteral("Grey camera is no longer there"); },
        WaitMs))
        << window->Message().toStdString();
    const int seen = frames;
    QTest::qWait(600);
    EXPECT_EQ(frames, seen);
    EXPECT_TRUE(StoreIs(Grey, 3)) << "the transmitter keeps the last picture";

    Choose(GradientCamera);
    ASSERT_TRUE(WaitFrames(1));
    Choose(GreyCamera);
    EXPECT_TRUE(window->Message().startsWith(QStringLiteral("Grey camera could not be opened")))
        << window->Message().toStdString();
    EXPECT_EQ(window->GetStatus().fLiveWindow, 0);
}

}  // namespace
}  // namespace nimbrel
