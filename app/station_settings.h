// SPDX-License-Identifier: GPL-3.0-or-later
// The station's settings remembered between runs, in QSettings (organisation "Nimbrel",
// application "nimbrel"): the sound devices, the PTT port and its keying lines, the receiver's
// RX Settings values and the auto-save folder. Only these keys are read and written here;
// others ("identification/*", "view/*", further "receiver/*") belong to the parts that use
// them (app/view_settings.h and the receiver's menu items). Nothing
// switches the transmitter on: TX is off at every start, whatever was saved.
#pragma once

#include <QString>

#include "app/station.h"

class QSettings;

namespace nimbrel {

namespace SettingsKey {
inline constexpr const char* SoundInput = "sound/input";
inline constexpr const char* SoundOutput = "sound/output";
// "none", "COM1:", "COM2:", a device path, "rigctld" or "rigctld:HOST:PORT".
inline constexpr const char* PttPort = "ptt/port";
// As platform/ptt_lines.h names them.
inline constexpr const char* PttKeyLines = "ptt/lines";
inline constexpr const char* Contrast = "receiver/contrast";
inline constexpr const char* Brightness = "receiver/brightness";
inline constexpr const char* SyncLevel = "receiver/syncLevel";
inline constexpr const char* AutoSaveFolder = "autosave/folder";
}  // namespace SettingsKey

// What the station settings dialog chooses.
struct StationChoices {
    std::string soundInput;
    std::string soundOutput;
    std::string pttPort;  // as PttPortOf gives it; "" none
    PttLines pttLines;
    QString autoSaveFolder;

    bool operator==(const StationChoices&) const = default;
};

// Reads the saved values into station and folder; a key that is missing or does not read as its
// kind of value leaves what is there.
void ReadStationSettings(const QSettings& settings, Station& station, QString& autoSaveFolder);
void WriteStationSettings(QSettings& settings, const Station& station,
                          const QString& autoSaveFolder);

}  // namespace nimbrel
