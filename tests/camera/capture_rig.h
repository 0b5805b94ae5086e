// SPDX-License-Identifier: GPL-3.0-or-later
// A capture window started as the station starts it, for tests: made in a plain main window over
// a list of drivers, with the creation steps, the placing and the first refresh done, and the
// frame grabber behind a frame callback that counts (and lets the test look at) every frame.
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "camera/camera_window.h"
#include "camera/video_driver.h"
#include "tests/core/fake_menu.h"

namespace nimbrel::test {

struct RecordingTitle : MainWindowTitle {
    std::vector<std::string> titles;
    void SetWindowText(const char* text) override { titles.emplace_back(text); }
};

struct CaptureRig {
    QWidget mainWindow;
    RecordingTitle title;
    int txActive = 0;
    TxFrameStore store;
    FrameGrabber grabber{&title, &txActive, &store, {}};
    FakeMenu menu;
    CaptureState state;
    QPointer<CameraWindow> window;
    int frames = 0;
    std::function<void(const VideoHeader&)> onFrame;  // sees each frame before the grabber

    // The drivers must outlive the rig.
    explicit CaptureRig(VideoDriverList& drivers) {
        mainWindow.resize(368, 186);
        window = new CameraWindow(&mainWindow, drivers);
        state.captureWindow = window.data();
        CreateCaptureWindowSteps(state, drivers, menu, [this](const VideoHeader* header) {
            ++frames;
            if (onFrame)
                onFrame(*header);
            return OnCameraFrame(grabber, header);
        });
        PlaceCaptureWindow(state);
        RefreshCaptureState(state, menu, state.CaptureDriverIndex);
        PlaceCaptureWindow(state);
    }
    ~CaptureRig() {
        CloseCaptureWindow(state);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool StoreIs(int value, int tolerance = 1) const {
        for (std::size_t i = 0; i < TxPictureBytes; ++i)
            if (std::abs(store.At(i) - value) > tolerance)
                return false;
        return true;
    }
};

}  // namespace nimbrel::test
