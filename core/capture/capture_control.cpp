// SPDX-License-Identifier: GPL-3.0-or-later
// Capture window control; see capture_control.h.
#include "core/capture/capture_control.h"

#include <cstdio>

namespace nimbrel {

// The longest text CreateCaptureWindowSteps asks for is "&3 " plus a 79-character name, 82
// characters, which fits the buffer. From any other caller snprintf cuts the text at 99
// characters. On a Windows menu the "&" makes the index digit the item's access key.
std::string DriverItemText(int index, const std::string& name) {
    char text[100];
    std::snprintf(text, sizeof text, "&%d %s", index, name.c_str());
    return text;
}

void CreateCaptureWindowSteps(CaptureState& state, CaptureDriverList& drivers, CaptureMenu& menu,
                              FrameCallback onCameraFrame) {
    // The callback is installed before the loop connects a driver, so it is in place when the
    // first frame can arrive.
    if (state.captureWindow)
        state.captureWindow->SetFrameCallback(std::move(onCameraFrame));
    // Counts the drivers listed, not those connected, so a failed connect also ends the attempts.
    // With drivers at 1 and 3, only 1 is tried.
    int found = 0;
    // An empty index is skipped without closing the gap: drivers at 0 and 2 get the ids 150 and
    // 152, and HandleCaptureCommand can get the index back by subtraction.
    for (int index = 0; index < MaxCaptureDrivers; ++index) {
        std::optional<std::string> name = drivers.GetDriverDescription(index);
        if (!name)
            continue;
        // Driver names are read into an 80-byte buffer.
        if (name->size() > 79)
            name->resize(79);
        menu.AppendDriverItem(IdFirstDriver + index, DriverItemText(index, *name));
        // Only the first driver found is tried; when it fails, the others are left alone.
        if (found == 0 && state.captureWindow && state.captureWindow->DriverConnect(index)) {
            menu.CheckMenuItem(IdFirstDriver + index, true);
            state.CaptureDriverIndex = static_cast<std::uint16_t>(index);
        }
        ++found;
    }
}

void PlaceCaptureWindow(CaptureState& state) {
    if (state.captureWindow)
        state.captureWindow->Move(CaptureWindowX, CaptureWindowY, CaptureWindowWidth,
                                  CaptureWindowHeight);
}

// Marks the item of index but clears no other mark, so a caller changing drivers has to clear the
// old one first, as ChooseDriver does. Without a window the menu is set from the capabilities last
// stored in state.
void RefreshCaptureState(CaptureState& state, CaptureMenu& menu, std::uint16_t index) {
    CaptureWindow* window = state.captureWindow;
    if (window)
        state.DriverCaps = window->GetDriverCaps();
    menu.EnableMenuItem(IdOverlay, state.DriverCaps.fHasOverlay != 0);
    menu.EnableMenuItem(IdVideoFormat, state.DriverCaps.fHasDlgVideoFormat != 0);
    menu.EnableMenuItem(IdVideoSource, state.DriverCaps.fHasDlgVideoSource != 0);
    menu.EnableMenuItem(IdVideoDisplay, state.DriverCaps.fHasDlgVideoDisplay != 0);
    // Read after the capabilities and before SetSize, which needs the image size of the driver now
    // connected.
    if (window)
        state.CaptureStatus = window->GetStatus();
    // The window takes the size of the driver's image until it is next placed.
    if (window)
        window->SetSize(static_cast<int>(state.CaptureStatus.uiImageWidth),
                        static_cast<int>(state.CaptureStatus.uiImageHeight));
    if (window)
        window->SetPreviewRate(PreviewRateMs);
    if (window)
        window->SetPreview(true);
    menu.CheckMenuItem(IdFirstDriver + index, true);
}

// Asks the window again, so the marks show its present state, not the last command. Without a
// window they show the stored status.
void CaptureMenuOpening(CaptureState& state, CaptureMenu& menu) {
    if (state.captureWindow)
        state.CaptureStatus = state.captureWindow->GetStatus();
    menu.CheckMenuItem(IdPreview, state.CaptureStatus.fLiveWindow != 0);
    menu.CheckMenuItem(IdOverlay, state.CaptureStatus.fOverlayWindow != 0);
}

namespace {

void ChooseDriver(CaptureState& state, CaptureMenu& menu, int k) {
    // The driver already chosen is not connected again.
    if (k == state.CaptureDriverIndex)
        return;
    // Clears the items 150 to 153; RefreshCaptureState below then marks the new one.
    for (int id = IdFirstDriver; id < IdFirstDriver + MaxCaptureDrivers; ++id)
        menu.CheckMenuItem(id, false);
    // The choice moves to k whether or not its connect succeeds.
    state.CaptureDriverIndex = static_cast<std::uint16_t>(k);
    if (state.captureWindow)
        state.captureWindow->DriverConnect(k);
    menu.DrawMenuBar();
    RefreshCaptureState(state, menu, static_cast<std::uint16_t>(k));
    // Has to follow RefreshCaptureState, which leaves the window at the driver's image size: a 640
    // x 480 image is brought back to 160 x 120 at (10, 10).
    PlaceCaptureWindow(state);
}

}  // namespace

// True means that id is a capture command, even when a null window or a missing capability left
// nothing to do.
bool HandleCaptureCommand(CaptureState& state, CaptureMenu& menu, int id) {
    CaptureWindow* window = state.captureWindow;
    switch (id) {
        case IdPreview:
            // The status is read afresh so that the toggle inverts what the window is doing now:
            // fLiveWindow 0 turns the preview on, nonzero turns it off.
            if (window)
                state.CaptureStatus = window->GetStatus();
            if (window)
                window->SetPreview(state.CaptureStatus.fLiveWindow == 0);
            return true;
        case IdOverlay:
            if (window)
                state.CaptureStatus = window->GetStatus();
            if (window)
                window->SetOverlay(state.CaptureStatus.fOverlayWindow == 0);
            return true;
        case IdVideoFormat:
            // The tests run left to right, so the dialog opens only with the capability and a
            // window present, and the size is read again only after a new format.
            if (state.DriverCaps.fHasDlgVideoFormat && window && window->DialogVideoFormat()) {
                state.CaptureStatus = window->GetStatus();
                window->SetSize(static_cast<int>(state.CaptureStatus.uiImageWidth),
                                static_cast<int>(state.CaptureStatus.uiImageHeight));
                PlaceCaptureWindow(state);
            }
            return true;
        case IdVideoSource:
            if (state.DriverCaps.fHasDlgVideoSource && window)
                window->DialogVideoSource();
            return true;
        case IdVideoDisplay:
            if (state.DriverCaps.fHasDlgVideoDisplay && window)
                window->DialogVideoDisplay();
            return true;
        default:
            // Ids 150 to 153 become the indexes 0 to 3; 154 is refused.
            if (id >= IdFirstDriver && id < IdFirstDriver + MaxCaptureDrivers) {
                ChooseDriver(state, menu, id - IdFirstDriver);
                return true;
            }
            return false;
    }
}

// Both callbacks are removed while the window still exists, then it is destroyed. The null pointer
// makes a second call do nothing.
void CloseCaptureWindow(CaptureState& state) {
    if (state.captureWindow)
        state.captureWindow->SetFrameCallback(nullptr);
    if (state.captureWindow)
        state.captureWindow->ClearVideoStreamCallback();
    if (state.captureWindow)
        state.captureWindow->Destroy();
    state.captureWindow = nullptr;
}

}  // namespace nimbrel
