// SPDX-License-Identifier: GPL-3.0-or-later
// The capture window with test drivers standing in for cameras: pushed frames through the preview
// into the frame grabber, the format dialog, a failing driver, closing, and no camera at all.
#include "camera/camera_window.h"
#include "camera/station_capture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMediaDevices>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "tests/camera/capture_rig.h"
#include "tests/camera/push_driver.h"
#include "tests/camera/test_frames.h"

namespace nimbrel {
namespace {

using test::RecordingTitle;

// Every pixel gets the same grey, so one expected value is enough to check the whole store. The
// width and height are those of the camera's own frame, not of the delivered picture: a 640 x 480
// frame of grey 200 still ends up as 200 in a 160 x 120 store.
QVideoFrame Uniform(int w, int h, int grey) {
    return test::MakeFrame(QVideoFrameFormat::Format_YUYV, w, h, [grey](int, int) {
        return test::Rgb{grey, grey, grey};
    });
}

// Ends the next modal dialog: picks a frame size first when one is given, then accepts, or rejects.
void AnswerNextDialog(int frameSizeIndex, bool accept) {
    // The timer fires only once an event loop runs, which is the loop of the dialog itself. So
    // this has to be called before the command that opens the dialog, because that command does
    // not return until the dialog has ended. The arguments are captured by value since this
    // function has returned by then.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // With no dialog up yet, the same answer is queued again and keeps trying. Each call
        // therefore needs a dialog to follow it, or the answer would go to a later one.
        if (!dialog)
            return AnswerNextDialog(frameSizeIndex, accept);
        // A negative index leaves the size as the dialog shows it. In these tests 0 picks 160 x
        // 120, 2 picks 320 x 240 and 4 picks 640 x 480.
        if (frameSizeIndex >= 0)
            dialog->findChild<QComboBox*>(QStringLiteral("frameSize"))
                ->setCurrentIndex(frameSizeIndex);
        accept ? dialog->accept() : dialog->reject();
    });
}

// A test camera that connects and one that does not.
struct PushDrivers {
    // Both pointers only observe: the drivers belong to the list below and live as long as it
    // does.
    PushDriver* camera0 = nullptr;
    PushDriver* camera1 = nullptr;
    VideoDriverList drivers;

    PushDrivers() {
        auto first = std::make_unique<PushDriver>("Test camera");
        auto second = std::make_unique<PushDriver>("Broken camera", false);
        // The addresses are taken before the moves, which leave first and second null. Moving a
        // unique_ptr does not move the driver, so the pointers stay good inside the list.
        camera0 = first.get();
        camera1 = second.get();
        // Filled with push_back because an initializer list would have to copy the unique_ptrs.
        std::vector<std::unique_ptr<VideoDriver>> list;
        list.push_back(std::move(first));
        list.push_back(std::move(second));
        drivers = VideoDriverList(std::move(list));
    }
};

// The order of the bases matters: PushDrivers comes before CaptureRig, so the driver list is
// filled when the rig's constructor receives it, and it is destroyed only after the rig.
struct CameraWindowFixture : ::testing::Test, PushDrivers, test::CaptureRig {
    CameraWindowFixture() : CaptureRig(drivers) {}
};

TEST_F(CameraWindowFixture, StartsWithTheFirstDriverPreviewingAtItsPlace) {
    // The rig has already run the start-up when the test body begins. Only the first driver is
    // connected; the second must not be touched until it is chosen.
    EXPECT_EQ(camera0->connectCount, 1);
    EXPECT_EQ(camera1->connectCount, 0);
    EXPECT_TRUE(camera0->Streaming());
    EXPECT_EQ(menu.items[150].text, "&0 Test camera");
    EXPECT_EQ(menu.items[151].text, "&1 Broken camera");
    EXPECT_EQ(menu.CheckedDrivers(), (std::vector<int>{150}));
    EXPECT_TRUE(menu.items[IdVideoFormat].enabled);
    EXPECT_FALSE(menu.items[IdVideoSource].enabled) << "the test camera has no settings";
    EXPECT_FALSE(menu.items[IdVideoDisplay].enabled);
    EXPECT_FALSE(menu.items[IdOverlay].enabled);
    EXPECT_EQ(window->geometry(), QRect(10, 10, 160, 120));
    EXPECT_EQ(window->GetStatus().fLiveWindow, 1);
}

TEST_F(CameraWindowFixture, PushedFramesReachTheStoreOnlyWhileTransmitting) {
    // PreviewFrame is called directly so that the test need not wait for the preview timer. The
    // frame counts as handed on even while not transmitting; it is the grabber that leaves the
    // store alone.
    camera0->Push(Uniform(640, 480, 200));
    window->PreviewFrame();
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(StoreIs(0, 0));
    window->PreviewFrame();
    EXPECT_EQ(frames, 1) << "no new camera frame, nothing handed on";

    txActive = 1;
    camera0->Push(Uniform(640, 480, 200));
    window->PreviewFrame();
    EXPECT_TRUE(StoreIs(200));
    txActive = 0;
    // The store must keep the 200 of the last transmitted picture and not take the 50.
    camera0->Push(Uniform(640, 480, 50));
    window->PreviewFrame();
    EXPECT_TRUE(StoreIs(200));
    EXPECT_TRUE(title.titles.empty());
}

TEST_F(CameraWindowFixture, PreviewTimerHandsOnFramesUntilPreviewIsSwitchedOff) {
    txActive = 1;
    QTimer camera;
    camera.setInterval(33);
    // The pushes go on at about 30 a second after preview is switched off, so an unchanged count
    // further down means that the preview stopped, not that the camera ran dry.
    QObject::connect(&camera, &QTimer::timeout, [this] { camera0->Push(Uniform(320, 240, 100)); });
    camera.start();
    EXPECT_TRUE(QTest::qWaitFor([this] { return frames >= 2; }, 10000));
    EXPECT_TRUE(StoreIs(100));

    EXPECT_TRUE(HandleCaptureCommand(state, menu, IdPreview));
    CaptureMenuOpening(state, menu);
    EXPECT_FALSE(menu.items[IdPreview].checked);
    // Counted after the switch-off. The 500 ms wait leaves time for about 15 more pushes (500 /
    // 33), none of which may be handed on.
    const int seen = frames;
    QTest::qWait(500);
    EXPECT_EQ(frames, seen);
}

TEST_F(CameraWindowFixture, FormatDialogSizeOtherThan160By120PutsTheMessageInTheTitle) {
    AnswerNextDialog(-1, false);  // cancelled: nothing changes
    EXPECT_TRUE(HandleCaptureCommand(state, menu, IdVideoFormat));
    EXPECT_EQ(window->DeliveredSize(), QSize(160, 120));

    AnswerNextDialog(2, true);  // 320 x 240
    EXPECT_TRUE(HandleCaptureCommand(state, menu, IdVideoFormat));
    EXPECT_EQ(window->DeliveredSize(), QSize(320, 240));
    EXPECT_EQ(state.CaptureStatus.uiImageWidth, 320u);
    // The delivered size and the size on screen are independent: choosing 320 x 240 must not
    // resize the preview.
    EXPECT_EQ(window->geometry(), QRect(10, 10, 160, 120));

    txActive = 1;
    // At three bytes a pixel this frame is delivered as 320 * 240 * 3 = 230400 bytes instead of
    // 160 * 120 * 3 = 57600, so the grabber refuses it and writes the message to the title.
    camera0->Push(Uniform(640, 480, 200));
    window->PreviewFrame();
    EXPECT_EQ(title.titles, (std::vector<std::string>{"Set Capture to 160 * 120, 24bit color"}));
    EXPECT_TRUE(StoreIs(0, 0));

    AnswerNextDialog(0, true);  // back to 160 x 120: frames are taken again
    EXPECT_TRUE(HandleCaptureCommand(state, menu, IdVideoFormat));
    camera0->Push(Uniform(640, 480, 200));
    window->PreviewFrame();
    EXPECT_TRUE(StoreIs(200));
    // Still the one message from before: a frame of the right size adds none.
    EXPECT_EQ(title.titles.size(), 1u);
}

TEST_F(CameraWindowFixture, SwitchingToAFailingDriverStopsTheOldOne) {
    // Driver items have the id 150 plus the driver's index, so 151 is the broken camera. The
    // command returns true even though the connect fails; the failure shows in the status and the
    // message instead.
    EXPECT_TRUE(HandleCaptureCommand(state, menu, 151));
    EXPECT_EQ(camera1->connectCount, 1);
    EXPECT_FALSE(camera0->Streaming());
    // The choice stays on the failing driver, with no fall back to the one that worked.
    EXPECT_EQ(state.CaptureDriverIndex, 1);
    EXPECT_EQ(menu.CheckedDrivers(), (std::vector<int>{151}));
    EXPECT_FALSE(menu.items[IdVideoFormat].enabled);
    EXPECT_EQ(window->GetStatus().fLiveWindow, 0);
    EXPECT_EQ(window->geometry(), QRect(10, 10, 160, 120));
    EXPECT_EQ(window->Message(), QStringLiteral("Broken camera could not be opened"));

    EXPECT_TRUE(HandleCaptureCommand(state, menu, 150));
    // Coming back is a fresh connect, since the switch away had stopped this camera.
    EXPECT_EQ(camera0->connectCount, 2);
    EXPECT_TRUE(camera0->Streaming());
    EXPECT_EQ(window->GetStatus().fLiveWindow, 1);
    camera0->Push(Uniform(160, 120, 90));
    window->PreviewFrame();
    EXPECT_EQ(frames, 1);
}

TEST_F(CameraWindowFixture, CameraFaultIsShownInThePreviewUntilPicturesComeBack) {
    camera0->Push(Uniform(160, 120, 90));
    window->PreviewFrame();
    camera0->Fail(QStringLiteral("Device or resource busy"));
    EXPECT_EQ(window->Message(), QStringLiteral("Device or resource busy"));
    // The fault text stays until a new frame is handed on, and the fault does not stop the
    // preview: both frames are counted.
    camera0->Push(Uniform(160, 120, 90));
    window->PreviewFrame();
    EXPECT_TRUE(window->Message().isEmpty());
    EXPECT_EQ(frames, 2);
}

TEST_F(CameraWindowFixture, CloseLeavesNothingStreaming) {
    CloseCaptureWindow(state);
    EXPECT_FALSE(camera0->Streaming());
    // The driver outlives the window because the list owns it, so a late frame can still be pushed
    // and must go nowhere.
    camera0->Push(Uniform(160, 120, 90));
    // Deferred deletions otherwise wait for an event loop; sending them here destroys the window
    // before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    QTest::qWait(300);
    EXPECT_EQ(frames, 0);
}

TEST(CameraWindowWithoutCamera, CameraThatIsNotThereFailsToConnect) {
    QVideoSink sink;
    // A default-constructed QCameraDevice stands for no camera. The braces keep the line from
    // being parsed as a function declaration.
    CameraDriver camera{QCameraDevice()};
    EXPECT_FALSE(camera.Connect(&sink));
    EXPECT_FALSE(camera.HasSourceSettings());
    camera.Disconnect();
}

TEST(CameraWindowWithoutCamera, NoDriverItemsAndNoCapabilities) {
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    VideoDriverList drivers = VideoDriverList::SystemCameras();
    QWidget mainWindow;
    FakeMenu menu;
    CaptureState state;
    state.captureWindow = new CameraWindow(&mainWindow, drivers);
    CreateCaptureWindowSteps(state, drivers, menu, [](const VideoHeader*) { return 1; });
    RefreshCaptureState(state, menu, state.CaptureDriverIndex);
    EXPECT_TRUE(menu.appended.empty());
    for (int id : {IdOverlay, IdVideoFormat, IdVideoSource, IdVideoDisplay})
        EXPECT_FALSE(menu.items[id].enabled);
    CaptureMenuOpening(state, menu);
    EXPECT_FALSE(menu.items[IdPreview].checked);
    // No dialog answer is queued here, so the command has to return without opening a dialog; one
    // would block the test.
    EXPECT_TRUE(HandleCaptureCommand(state, menu, IdVideoFormat));
    CloseCaptureWindow(state);
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// Exit destroys the main window without the close steps: the camera stops with it and the
// capture state no longer names the window.
TEST(StationCapture, DestroyingTheMainWindowStopsTheCamera) {
    std::vector<std::unique_ptr<VideoDriver>> list;
    list.push_back(std::make_unique<PushDriver>("Test camera"));
    // Taken before the list is moved into the capture, which owns the driver from then on.
    PushDriver* camera = static_cast<PushDriver*>(list[0].get());
    int txActive = 0;
    TxFrameStore store;
    StationCapture capture(txActive, store, VideoDriverList(std::move(list)));
    FakeMenu menu;
    auto mainWindow = std::make_unique<QWidget>();
    CreateCaptureWindow(capture, mainWindow.get(), menu);
    EXPECT_TRUE(camera->Streaming());
    mainWindow.reset();
    EXPECT_FALSE(camera->Streaming());
    EXPECT_EQ(capture.state.captureWindow, nullptr);
    // Closing after the window is gone must cope with the null captureWindow.
    CloseCaptureWindow(capture.state);
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// The station's menu bar with the command ids in the actions' data.
QMenuBar* MakeMenuBar(QWidget* window) {
    auto* bar = new QMenuBar(window);
    auto add = [](QMenu* menu, const char* text, int id) {
        QAction* a = menu->addAction(QString::fromLatin1(text));
        a->setData(id);
        return a;
    };
    add(bar->addMenu(QStringLiteral("&File")), "E&xit", 104);
    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    QAction* preview = add(options, "&Preview", IdPreview);
    preview->setCheckable(true);
    preview->setChecked(true);
    add(options, "&Overlay", IdOverlay)->setCheckable(true);
    options->addSeparator();
    add(options, "Video &Format...", IdVideoFormat);
    add(options, "Video &Source...", IdVideoSource);
    add(options, "Video &Display...", IdVideoDisplay);
    options->addSeparator();
    add(options, "TX", 140);
    add(options, "RX", 40015);
    // Driver items are appended after this separator, which makes them the last entries of the
    // menu.
    options->addSeparator();
    add(bar->addMenu(QStringLiteral("&Help")), "&About...", 191);
    return bar;
}

TEST(StationCapture, StartUpOnTheMenuBarAndTitleOfAWindow) {
    std::vector<std::unique_ptr<VideoDriver>> list;
    list.push_back(std::make_unique<PushDriver>("Test camera"));
    PushDriver* camera = static_cast<PushDriver*>(list[0].get());
    int txActive = 0;
    TxFrameStore store;
    // The capture works on these very variables: the test later sets txActive and reads store
    // directly. Both are declared first so that they outlive it.
    StationCapture capture(txActive, store, VideoDriverList(std::move(list)));

    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("AFSK NBTV 60 lines"));
    QMenuBar* bar = MakeMenuBar(&mainWindow);
    MenuBarCaptureMenu menu(bar);
    CreateCaptureWindow(capture, &mainWindow, menu);
    PlaceCaptureWindow(capture.state);
    RefreshCaptureState(capture.state, menu, capture.state.CaptureDriverIndex);
    WidgetTitle title(&mainWindow);

    // Index 1 is Options, as File was added first. With a single driver, its item is the last one
    // in that menu.
    QMenu* options = bar->actions()[1]->menu();
    QAction* driverItem = options->actions().back();
    EXPECT_EQ(driverItem->text(), QStringLiteral("&0 Test camera"));
    EXPECT_EQ(driverItem->data().toInt(), 150);
    EXPECT_TRUE(driverItem->isChecked());
    EXPECT_FALSE(menu.Find(IdOverlay)->isEnabled());
    EXPECT_TRUE(menu.Find(IdVideoFormat)->isEnabled());
    EXPECT_FALSE(menu.Find(IdVideoDisplay)->isEnabled());

    auto* window = static_cast<CameraWindow*>(capture.state.captureWindow);
    camera->Push(Uniform(640, 480, 80));
    window->PreviewFrame();  // still creating: the frame is not looked at
    capture.grabber.mainWindow = &title;
    txActive = 1;
    // A new push is needed because the preview hands each camera frame on only once.
    camera->Push(Uniform(640, 480, 80));
    window->PreviewFrame();
    EXPECT_NEAR(store.At(0), 80, 1);

    AnswerNextDialog(4, true);  // 640 x 480
    HandleCaptureCommand(capture.state, menu, IdVideoFormat);
    camera->Push(Uniform(640, 480, 80));
    window->PreviewFrame();
    // WidgetTitle puts the message in the real window's title, replacing the station's own.
    EXPECT_EQ(mainWindow.windowTitle(), QStringLiteral("Set Capture to 160 * 120, 24bit color"));

    HandleCaptureCommand(capture.state, menu, IdPreview);
    CaptureMenuOpening(capture.state, menu);
    EXPECT_FALSE(menu.Find(IdPreview)->isChecked());
    CloseCaptureWindow(capture.state);
    EXPECT_FALSE(camera->Streaming());
    // Carries out the window's deferred deletion while the main window and the capture still
    // exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace nimbrel
