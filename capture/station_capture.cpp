// The capture subsystem as the station window holds it; see station_capture.h.
#include "capture/station_capture.h"

#include <QAction>
#include <QMenu>

#include "capture/camera_window.h"

namespace nimbrel {
namespace {

// Lets the capture code reach the station's menu bar by numeric item id, and creates the capture
// window with its frame callback. FindIn searches the popups depth first and returns the first
// item whose data holds the id; an action that opens a popup is searched into but not matched
// itself. When Find gives null, checking and enabling do nothing.
QAction* FindIn(const QList<QAction*>& actions, int id) {
    for (QAction* action : actions) {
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
    // Driver items go into the second menu of the bar, so the order of the menus matters; without
    // a popup there the item is dropped silently.
    if (popups.size() < 2 || popups[1]->menu() == nullptr)
        return;
    QAction* item = popups[1]->menu()->addAction(QString::fromStdString(text));
    // The id travels as the action's data, which is what FindIn compares later.
    item->setData(id);
    item->setCheckable(true);
}

void MenuBarCaptureMenu::CheckMenuItem(int id, bool checked) {
    if (QAction* item = Find(id)) {
        item->setCheckable(true);
        item->setChecked(checked);
    }
}

void MenuBarCaptureMenu::EnableMenuItem(int id, bool enabled) {
    if (QAction* item = Find(id))
        item->setEnabled(enabled);
}

void CreateCaptureWindow(StationCapture& capture, QWidget* mainWindow, CaptureMenu& menu) {
    capture.state.captureWindow = new CameraWindow(mainWindow, capture.drivers);
    // The callback keeps this plain pointer into capture, so capture must stay alive and in place
    // for as long as frames can arrive.
    FrameGrabber* grabber = &capture.grabber;
    CreateCaptureWindowSteps(
        capture.state, capture.drivers, menu,
        [grabber](const VideoHeader* header) { return OnCameraFrame(*grabber, header); });
}

}  // namespace nimbrel
