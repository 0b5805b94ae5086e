// SPDX-License-Identifier: GPL-3.0-or-later
// The camera subsystem plugged into the main window; see camera_steps.h.
#include "app/camera_steps.h"

#include "app/main_window.h"
#include "app/station.h"
#include "app/station_menu.h"
#include "camera/camera_window.h"

namespace nimbrel {

// The capture control's menu operations on the station's menu bar.
class CameraSteps::Menu : public CaptureMenu {
  public:
    // CreationSteps, RefreshCaptureState, MenuOpening and HandleCaptureCommand each build this
    // adapter as a local around the menu they were handed, so a reference to it kept after such a
    // step returns would dangle.
    explicit Menu(StationMenu& menu) : menu_(menu) {}
    void AppendDriverItem(int id, const std::string& text) override {
        // Position 1 is the "&Options" popup, where the driver items belong.
        menu_.AppendMenuItem(1, static_cast<std::uint32_t>(id), QString::fromStdString(text));
    }
    void CheckMenuItem(int id, bool checked) override {
        menu_.CheckMenuItem(static_cast<std::uint32_t>(id), checked);
    }
    void EnableMenuItem(int id, bool enabled) override {
        menu_.EnableMenuItem(static_cast<std::uint32_t>(id), enabled);
    }
    void DrawMenuBar() override {}

  private:
    StationMenu& menu_;
};

// The main window's title, there only once the main window's creation has ended.
class CameraSteps::Title : public MainWindowTitle {
  public:
    explicit Title(MainWindow& main) : main_(main) {}
    void SetWindowText(const char* text) override {
        main_.setWindowTitle(QString::fromLatin1(text));
    }
    MainWindow& Main() { return main_; }

  private:
    MainWindow& main_;
};

CameraSteps::CameraSteps(Station& station, VideoDriverList drivers)
    : capture_(station.TxActive, station.txFrameStore, std::move(drivers)) {
    // The grabber gets pointers into the station, not copies, so it sees an identification changed
    // later; in return the station must outlive this object.
    capture_.grabber.identification = &station.identification;
    capture_.grabber.PictureFromFile = &station.PictureFromFile;
}

// Defaulted here and not in the header because title_ is a unique_ptr to Title, which is complete
// only in this file.
CameraSteps::~CameraSteps() = default;

void CameraSteps::CreationSteps(MainWindow& main, StationMenu& menu) {
    // Kept in a member because the frame callback below holds the bare pointer long after this
    // step has returned.
    title_ = std::make_unique<Title>(main);
    Menu m(menu);
    MakeCameraWindow(capture_, main.Client());
    Title* title = title_.get();
    FrameGrabber* grabber = &capture_.grabber;
    CreateCaptureWindowSteps(
        capture_.state, capture_.drivers, m, [title, grabber](const VideoHeader* header) {
            // Frames that come while the main window is being created are
            // not looked at.
            grabber->mainWindow = title->Main().HandleStored() ? title : nullptr;
            return OnCameraFrame(*grabber, header);
        });
}

void CameraSteps::PlaceCaptureWindow() {
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function.
    nimbrel::PlaceCaptureWindow(capture_.state);
}

void CameraSteps::RefreshCaptureState(StationMenu& menu) {
    Menu m(menu);
    nimbrel::RefreshCaptureState(capture_.state, m, capture_.state.CaptureDriverIndex);
}

void CameraSteps::MenuOpening(StationMenu& menu) {
    Menu m(menu);
    CaptureMenuOpening(capture_.state, m);
}

void CameraSteps::HandleCaptureCommand(StationMenu& menu, std::uint32_t command) {
    Menu m(menu);
    nimbrel::HandleCaptureCommand(capture_.state, m, static_cast<int>(command));
}

void CameraSteps::CloseSteps() {
    CloseCaptureWindow(capture_.state);
}

}  // namespace nimbrel
