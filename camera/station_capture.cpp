// SPDX-License-Identifier: GPL-3.0-or-later
// The capture subsystem as the station window holds it; see station_capture.h.
#include "camera/station_capture.h"

#include <QAction>
#include <QMenu>

#include "camera/camera_window.h"

namespace nimbrel {
namespace {

// Keeps the menu bar and the capture state in step with the capture subsystem. Items are looked up
// by walking the menus afresh on each call, so an item appended with its id is found from then on.
// At creation the new window goes into the state first; the creation steps then run on that state,
// with a callback into the grabber.
QAction* FindIn(const QList<QAction*>& actions, int id) {
    for (QAction* action : actions) {
        // A popup's own action is never a match, only the items inside it.
        if (QMenu* popup = action->menu()) {
            if (QAction* found = FindIn(popup->actions(), id))
                return found;
        } else if (!action->isSeparator() && action->data().toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

QAction* MenuBarCaptureMenu::Find(int id) const {
    return FindIn(menuBar_->actions(), id);
}

void MenuBarCaptureMenu::AppendDriverItem(int id, const std::string& text) {
    const QList<QAction*> popups = menuBar_->actions();
    if (popups.size() < 2 || popups[1]->menu() == nullptr)
        return;
    QAction* item = popups[1]->menu()->addAction(QString::fromStdString(text));
    item->setData(id);
    item->setCheckable(true);
}

void MenuBarCaptureMenu::CheckMenuItem(int id, bool checked) {
    if (QAction* item = Find(id)) {
        // An item that is not checkable would show no check mark.
        item->setCheckable(true);
        item->setChecked(checked);
    }
}

void MenuBarCaptureMenu::EnableMenuItem(int id, bool enabled) {
    if (QAction* item = Find(id))
        item->setEnabled(enabled);
}

CameraWindow* MakeCameraWindow(StationCapture& capture, QWidget* parent) {
    auto* window = new CameraWindow(parent, capture.drivers);
    CaptureWindow* const asCaptureWindow = window;
    capture.state.captureWindow = asCaptureWindow;
    CaptureState* state = &capture.state;
    // The signal comes from the QObject destructor, when the CameraWindow part is already gone, so
    // the base pointer is taken beforehand and only compared. A newer window in the state is left
    // alone.
    QObject::connect(window, &QObject::destroyed, [state, asCaptureWindow] {
        if (state->captureWindow == asCaptureWindow)
            state->captureWindow = nullptr;
    });
    return window;
}

void CreateCaptureWindow(StationCapture& capture, QWidget* parent, CaptureMenu& menu) {
    MakeCameraWindow(capture, parent);
    FrameGrabber* grabber = &capture.grabber;
    CreateCaptureWindowSteps(
        capture.state, capture.drivers, menu,
        [grabber](const VideoHeader* header) { return OnCameraFrame(*grabber, header); });
}

}  // namespace nimbrel
