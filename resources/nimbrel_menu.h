// SPDX-License-Identifier: GPL-3.0-or-later
// The menu NIMBRELMENU: popups, items with their command ids, separators and the marks they start
// with, in menu order. app/station_menu.cpp builds the menu bar from this table.
#pragma once

#include <cstdint>

namespace nimbrel {

// Command ids. Every item starts enabled.
inline constexpr std::uint32_t CmdSavePicture = 105;
inline constexpr std::uint32_t CmdAutoSave = 106;
inline constexpr std::uint32_t CmdExit = 104;
inline constexpr std::uint32_t CmdPreview = 131;
inline constexpr std::uint32_t CmdOverlay = 132;
inline constexpr std::uint32_t CmdVideoFormat = 134;
inline constexpr std::uint32_t CmdVideoSource = 135;
inline constexpr std::uint32_t CmdVideoDisplay = 136;
inline constexpr std::uint32_t CmdTx = 140;
inline constexpr std::uint32_t CmdDriverFirst = 150;  // 150 + driver index, 0 to 3
inline constexpr std::uint32_t CmdDriverLast = 153;
inline constexpr std::uint32_t CmdAbout = 191;
inline constexpr std::uint32_t CmdPortCom1 = 40009;
inline constexpr std::uint32_t CmdPortCom2 = 40010;
inline constexpr std::uint32_t CmdPortNone = 40011;
inline constexpr std::uint32_t CmdRx = 40015;
inline constexpr std::uint32_t CmdTestPicture = 40016;
inline constexpr std::uint32_t CmdRxSettings = 40017;
inline constexpr std::uint32_t CmdRxTxControl = 40018;
// Beyond the menu resource: appended by the main window at the end of "TX_Port".
inline constexpr std::uint32_t CmdTxTimeout = 41010;
// View and transmitted-picture items.
inline constexpr std::uint32_t CmdPictureSize1 = 41040;
inline constexpr std::uint32_t CmdPictureSize2 = 41041;
inline constexpr std::uint32_t CmdPictureSize3 = 41042;
inline constexpr std::uint32_t CmdTuningDisplay = 41043;
inline constexpr std::uint32_t CmdTransmitPictureFile = 41044;
inline constexpr std::uint32_t CmdTransmitCamera = 41045;
inline constexpr std::uint32_t CmdStationIdentification = 41046;
inline constexpr std::uint32_t CmdPictureHistory = 41047;
inline constexpr std::uint32_t CmdAutoSaveEveryFrame = 41048;
inline constexpr std::uint32_t CmdOpenRecording = 41049;
inline constexpr std::uint32_t CmdRecordAudio = 41050;
inline constexpr std::uint32_t CmdTransmittedPreview = 41051;
// Beyond the specified menu: the station's devices and remembered settings.
inline constexpr std::uint32_t CmdStationSettings = 41020;

enum class MenuEntryKind { Popup, EndPopup, Item, Separator };

struct MenuEntry {
    MenuEntryKind kind;
    const char* text = "";
    std::uint32_t id = 0;
    bool checked = false;
};

// The position of the "&Options" popup in the menu bar, where the capture driver items go.
inline constexpr int OptionsPopupIndex = 1;

// Appended to the "&Options" popup after the capture driver items, behind a separator.
struct AppendedItem {
    std::uint32_t id;
    const char* text;
};
inline constexpr AppendedItem TransmittedPictureItems[] = {
    {CmdTransmitPictureFile, "Transmit Picture Fi&le..."},
    {CmdTransmitCamera, "Transmit &Camera"},
    {CmdStationIdentification, "Station &Identification..."},
};

// Shortcut keys of the added items, in QKeySequence's portable text. The specified items have
// none; Esc, which stops transmitting, belongs to the window, not to an item.
struct AddedShortcut {
    std::uint32_t id;
    const char* keys;
};
inline constexpr AddedShortcut AddedShortcuts[] = {
    {CmdSavePicture, "Ctrl+S"},        {CmdPictureSize1, "Ctrl+1"},
    {CmdPictureSize2, "Ctrl+2"},       {CmdPictureSize3, "Ctrl+3"},
    {CmdTuningDisplay, "Ctrl+T"},      {CmdTransmitPictureFile, "Ctrl+Shift+O"},
    {CmdStationSettings, "Ctrl+,"},    {CmdPictureHistory, "Ctrl+H"},
    {CmdOpenRecording, "Ctrl+O"},      {CmdRecordAudio, "Ctrl+R"},
};

inline constexpr MenuEntry NimbrelMenu[] = {
    {MenuEntryKind::Popup, "&File"},
    {MenuEntryKind::Item, "Save &Picture...", CmdSavePicture},
    {MenuEntryKind::Item, "&Auto-save Pictures", CmdAutoSave},
    {MenuEntryKind::Item, "Auto-save &Every Frame", CmdAutoSaveEveryFrame},
    {MenuEntryKind::Separator},
    {MenuEntryKind::Item, "&Open Recording...", CmdOpenRecording},
    {MenuEntryKind::Item, "&Record Audio...", CmdRecordAudio},
    {MenuEntryKind::Separator},
    {MenuEntryKind::Item, "E&xit", CmdExit},
    {MenuEntryKind::EndPopup},

    {MenuEntryKind::Popup, "&Options"},
    {MenuEntryKind::Item, "&Preview", CmdPreview, true},
    {MenuEntryKind::Item, "&Overlay", CmdOverlay},
    {MenuEntryKind::Separator},
    {MenuEntryKind::Item, "Video &Format...", CmdVideoFormat},
    {MenuEntryKind::Item, "Video &Source...", CmdVideoSource},
    {MenuEntryKind::Item, "Video &Display...", CmdVideoDisplay},
    {MenuEntryKind::Separator},
    {MenuEntryKind::Popup, "TX_Port"},
    {MenuEntryKind::Item, "COM1", CmdPortCom1},
    {MenuEntryKind::Item, "COM2", CmdPortCom2},
    {MenuEntryKind::Item, "none", CmdPortNone, true},
    {MenuEntryKind::EndPopup},
    {MenuEntryKind::Item, "Grayscale Test Pic", CmdTestPicture},
    {MenuEntryKind::Item, "RX Settings", CmdRxSettings},
    {MenuEntryKind::Item, "RX-TX Control", CmdRxTxControl},
    {MenuEntryKind::Separator},
    {MenuEntryKind::Item, "TX", CmdTx},
    {MenuEntryKind::Item, "RX", CmdRx, true},
    {MenuEntryKind::Separator},
    {MenuEntryKind::EndPopup},

    {MenuEntryKind::Popup, "&View"},
    {MenuEntryKind::Item, "Picture Size x&1", CmdPictureSize1, true},
    {MenuEntryKind::Item, "Picture Size x&2", CmdPictureSize2},
    {MenuEntryKind::Item, "Picture Size x&3", CmdPictureSize3},
    {MenuEntryKind::Separator},
    {MenuEntryKind::Item, "&Tuning Display", CmdTuningDisplay},
    {MenuEntryKind::Item, "Picture &History", CmdPictureHistory},
    {MenuEntryKind::Item, "Preview &As Sent", CmdTransmittedPreview},
    {MenuEntryKind::EndPopup},

    {MenuEntryKind::Popup, "&Station"},
    {MenuEntryKind::Item, "&Settings...", CmdStationSettings},
    {MenuEntryKind::EndPopup},

    {MenuEntryKind::Popup, "&Help"},
    {MenuEntryKind::Item, "&About...", CmdAbout},
    {MenuEntryKind::EndPopup},
};

}  // namespace nimbrel
