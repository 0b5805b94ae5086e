// SPDX-License-Identifier: GPL-3.0-or-later
// Capture window control: the station's side of the capture window. Creates it and lists the
// capture drivers as menu items, connects the first driver found, re-reads the driver's
// capabilities and the window's status to set the menu, keeps the preview running, carries out
// the capture commands (preview, overlay, the driver's dialogs, the driver choice) and closes the
// window. Qt-free: the capture window, the driver list and the menu are small interfaces, so the
// driver-choice rules are tested with fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/capture/frame_grabber.h"

namespace nimbrel {

// Menu command ids of the capture commands.
inline constexpr int IdPreview = 131;
inline constexpr int IdOverlay = 132;
inline constexpr int IdVideoFormat = 134;
inline constexpr int IdVideoSource = 135;
inline constexpr int IdVideoDisplay = 136;
inline constexpr int IdFirstDriver = 150;  // driver k has the item 150 + k
inline constexpr int MaxCaptureDrivers = 4;

inline constexpr int PreviewRateMs = 200;
inline constexpr int CaptureWindowX = 10;
inline constexpr int CaptureWindowY = 10;
inline constexpr int CaptureWindowWidth = 160;
inline constexpr int CaptureWindowHeight = 120;

// What the connected driver can do (all zero while none is connected).
struct DriverCapabilities {
    int fHasOverlay = 0;
    int fHasDlgVideoSource = 0;
    int fHasDlgVideoFormat = 0;
    int fHasDlgVideoDisplay = 0;
};

// The capture window's state.
struct CaptureWindowStatus {
    unsigned uiImageWidth = 0;
    unsigned uiImageHeight = 0;
    int fLiveWindow = 0;     // preview on
    int fOverlayWindow = 0;  // overlay on
};

using FrameCallback = std::function<int(const VideoHeader*)>;

// The capture window: one method per capture-window message the station sends, plus the window
// operations (size, move, destroy).
class CaptureWindow {
  public:
    virtual ~CaptureWindow() = default;
    virtual void SetFrameCallback(FrameCallback callback) = 0;
    virtual void ClearVideoStreamCallback() = 0;
    virtual bool DriverConnect(int index) = 0;
    virtual DriverCapabilities GetDriverCaps() = 0;
    virtual CaptureWindowStatus GetStatus() = 0;
    virtual void SetPreviewRate(int milliseconds) = 0;
    virtual void SetPreview(bool on) = 0;
    virtual void SetOverlay(bool on) = 0;
    virtual bool DialogVideoFormat() = 0;  // true when the dialog ended with a new format
    virtual void DialogVideoSource() = 0;
    virtual void DialogVideoDisplay() = 0;
    virtual void SetSize(int width, int height) = 0;
    virtual void Move(int x, int y, int width, int height) = 0;
    virtual void Destroy() = 0;  // stops the driver; the window is gone afterwards
};

// The installed capture drivers, read by index.
class CaptureDriverList {
  public:
    virtual ~CaptureDriverList() = default;
    // The name of the driver at index, or nothing when no driver is installed there.
    virtual std::optional<std::string> GetDriverDescription(int index) = 0;
};

// The main window's menu bar, items found by command id; an id that is not there is ignored.
class CaptureMenu {
  public:
    virtual ~CaptureMenu() = default;
    virtual void AppendDriverItem(int id, const std::string& text) = 0;  // to "&Options"
    virtual void CheckMenuItem(int id, bool checked) = 0;
    virtual void EnableMenuItem(int id, bool enabled) = 0;
    virtual void DrawMenuBar() = 0;
};

// The capture state of the station. captureWindow is null when there is none.
struct CaptureState {
    CaptureWindow* captureWindow = nullptr;
    std::uint16_t CaptureDriverIndex = 0;
    DriverCapabilities DriverCaps{};
    CaptureWindowStatus CaptureStatus{};
};

// "&%d %s" of the driver index and name.
std::string DriverItemText(int index, const std::string& name);

// The creation steps after the window has been made (captureWindow may be null): installs the
// frame callback, appends the driver items and connects the first driver found.
void CreateCaptureWindowSteps(CaptureState& state, CaptureDriverList& drivers, CaptureMenu& menu,
                              FrameCallback onCameraFrame);

void PlaceCaptureWindow(CaptureState& state);
void RefreshCaptureState(CaptureState& state, CaptureMenu& menu, std::uint16_t index);

// Read back the preview and overlay marks when the menu bar opens.
void CaptureMenuOpening(CaptureState& state, CaptureMenu& menu);

// Commands 131, 132, 134, 135, 136 and 150 to 153; false for any other id.
bool HandleCaptureCommand(CaptureState& state, CaptureMenu& menu, int id);

// Removes the callbacks and destroys the window; captureWindow is null afterwards.
void CloseCaptureWindow(CaptureState& state);

}  // namespace nimbrel
