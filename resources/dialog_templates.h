// SPDX-License-Identifier: GPL-3.0-or-later
// The templates of the three station dialogs: positions and sizes in dialog units, controls in
// template order (which is also the tab order). app/station_dialog.cpp turns the units into
// pixels from the metrics of the dialog font.
#pragma once

#include <span>

#include "resources/dialogs.h"
// NIMBREL_VERSION_STRING, the program's version as a string literal, from the build.
#include "nimbrel_version.h"

namespace nimbrel {

enum class ControlKind { PushButton, DefPushButton, StaticLeft, StaticCentre };

struct ControlTemplate {
    ControlKind kind;
    int id;
    const char* text;
    int x, y, cx, cy;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int x, y, cx, cy;
    bool modalFrame;  // DS_MODALFRAME: no system-menu icon, a fixed dialog frame
    std::span<const ControlTemplate> controls;
};

inline constexpr const char* DialogFontFamily = "MS Sans Serif";
inline constexpr int DialogFontPoints = 8;

inline constexpr ControlTemplate RxSettingsControls[] = {
    {ControlKind::PushButton, IDOK, "Done", 50, 79, 120, 15},
    {ControlKind::StaticLeft, IDC_STATIC, "Contrast", 9, 10, 31, 8},
    {ControlKind::StaticLeft, IDC_STATIC, "Brightness", 7, 33, 35, 8},
    {ControlKind::PushButton, IDC_CONTRAST_MORE, "More", 50, 10, 50, 14},
    {ControlKind::PushButton, IDC_CONTRAST_LESS, "Less", 120, 10, 50, 14},
    {ControlKind::PushButton, IDC_BRIGHTNESS_MORE, "More", 50, 33, 50, 14},
    {ControlKind::PushButton, IDC_BRIGHTNESS_LESS, "Less", 120, 33, 50, 14},
    {ControlKind::PushButton, IDC_SYNCLEVEL_MORE, "More", 50, 56, 50, 14},
    {ControlKind::PushButton, IDC_SYNCLEVEL_LESS, "Less", 120, 56, 50, 14},
    {ControlKind::StaticLeft, IDC_STATIC, "SyncLevel", 7, 56, 35, 8},
};

inline constexpr ControlTemplate RxTxControlControls[] = {
    {ControlKind::DefPushButton, IDC_RTX, "RTX", 7, 45, 60, 14},
    {ControlKind::PushButton, IDC_TXONLY, "TX", 7, 25, 60, 14},
    {ControlKind::PushButton, IDC_RXONLY, "RX", 7, 7, 60, 14},
};

inline constexpr ControlTemplate AboutControls[] = {
    {ControlKind::PushButton, IDOK, "OK", 46, 71, 109, 15},
    {ControlKind::StaticCentre, IDC_STATIC, "Nimbrel " NIMBREL_VERSION_STRING, 30, 16, 135, 8},
    {ControlKind::StaticCentre, IDC_STATIC, "Use 160 * 120 24 Bit Color or Crash", 33, 52, 135, 8},
    {ControlKind::StaticCentre, IDC_STATIC, "video over AFSK test", 29, 28, 135, 8},
    {ControlKind::StaticLeft, IDC_STATIC, "Quadrature FM discriminator", 48, 40, 112, 8},
};

inline constexpr DialogTemplate RxSettingsDialog{
    IDD_RXSETTINGS, "Brightness & Contrast", 6, 18, 188, 107, false, RxSettingsControls};
inline constexpr DialogTemplate RxTxControlDialog{IDD_RXTXCONTROL,    "", 100, 100, 74, 66, true,
                                                  RxTxControlControls};
inline constexpr DialogTemplate AboutDialog{IDD_ABOUT, "Nimbrel", 6,     18,
                                            202,       92,        false, AboutControls};

inline constexpr const DialogTemplate* DialogTemplates[] = {&RxSettingsDialog, &RxTxControlDialog,
                                                            &AboutDialog};

}  // namespace nimbrel
