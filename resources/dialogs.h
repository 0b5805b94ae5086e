// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog and control numbers of the three station dialogs, shared by the dialog templates
// (resources/dialog_templates.h) and the dialog logic (app/station_dialog.cpp).
#pragma once

namespace nimbrel {

// Dialog templates.
inline constexpr int IDD_RXSETTINGS = 101;
inline constexpr int IDD_RXTXCONTROL = 102;
inline constexpr int IDD_ABOUT = 300;

// Commands every dialog understands: its "Done"/"OK" button, and Escape or the close box.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// RX-TX Control buttons.
inline constexpr int IDC_RTX = 4;
inline constexpr int IDC_TXONLY = 5;
inline constexpr int IDC_RXONLY = 6;

// RX Settings buttons.
inline constexpr int IDC_CONTRAST_MORE = 1002;
inline constexpr int IDC_CONTRAST_LESS = 1003;
inline constexpr int IDC_BRIGHTNESS_MORE = 1004;
inline constexpr int IDC_BRIGHTNESS_LESS = 1005;
inline constexpr int IDC_SYNCLEVEL_MORE = 1006;
inline constexpr int IDC_SYNCLEVEL_LESS = 1007;

// A static text the code never addresses.
inline constexpr int IDC_STATIC = -1;

}  // namespace nimbrel
