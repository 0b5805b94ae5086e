// SPDX-License-Identifier: GPL-3.0-or-later
// The remembered settings; see station_settings.h.
#include "app/station_settings.h"

#include <QSettings>
#include <cmath>

namespace nimbrel {

namespace {

// Saved in place of an empty name, because ReadStationSettings takes an empty port for nothing
// saved and would keep the port the station already has.
constexpr const char* NoPort = "none";

}  // namespace

// The inverse of SetPttPort: a name that went in there comes out here unchanged, except that
// "none" comes back as the empty string.
std::string PttPortOf(const Station& station) {
    switch (station.TxPort) {
        case TxPortCom1:
            return "COM1:";
        case TxPortCom2:
            return "COM2:";
        case TxPortOther:
            return station.PttPortName;
        default:
            return {};
    }
}

void SetPttPort(Station& station, const std::string& name) {
    // Cleared first so that no earlier name stays behind when COM1, COM2 or no port is chosen. For
    // that reason name must not refer to station.PttPortName itself.
    station.PttPortName.clear();
    if (name.empty() || name == NoPort) {
        station.TxPort = TxPortNone;
    } else if (name == "COM1:") {
        station.TxPort = TxPortCom1;
    } else if (name == "COM2:") {
        station.TxPort = TxPortCom2;
    } else {
        station.TxPort = TxPortOther;
        station.PttPortName = name;
    }
}

void ReadStationSettings(const QSettings& settings, Station& station, QString& autoSaveFolder) {
    // A missing key leaves the target alone, while a key saved with an empty text overwrites it,
    // so the default sound device can replace a named one.
    const auto text = [&settings](const char* key, std::string& into) {
        if (settings.contains(QString::fromLatin1(key)))
            into = settings.value(QString::fromLatin1(key)).toString().toStdString();
    };
    text(SettingsKey::SoundInput, station.SoundInput);
    text(SettingsKey::SoundOutput, station.SoundOutput);

    // A port name that does not lead anywhere is reported when TX opens it, as any other.
    std::string port;
    text(SettingsKey::PttPort, port);
    if (!port.empty())
        SetPttPort(station, port);
    std::string lines;
    text(SettingsKey::PttKeyLines, lines);
    // Text that ParsePttLines rejects leaves the station's key lines as they were.
    if (const std::optional<PttLines> parsed = ParsePttLines(lines))
        station.PttKeyLines = *parsed;

    RxSettings& rx = station.receiver.settings;
    // Each conversion below sets ok afresh. A missing key yields an invalid value, whose
    // conversion fails, so no separate test for the key is needed.
    bool ok = false;
    const int contrast = settings.value(QString::fromLatin1(SettingsKey::Contrast)).toInt(&ok);
    if (ok)
        rx.Contrast = contrast;
    const int brightness = settings.value(QString::fromLatin1(SettingsKey::Brightness)).toInt(&ok);
    if (ok)
        rx.Brightness = brightness;
    const float syncLevel =
        settings.value(QString::fromLatin1(SettingsKey::SyncLevel)).toFloat(&ok);
    // The conversion also accepts texts such as "nan" and "inf", which must not reach the
    // receiver.
    if (ok && std::isfinite(syncLevel))
        rx.SyncLevel = syncLevel;

    const QString folder =
        settings.value(QString::fromLatin1(SettingsKey::AutoSaveFolder)).toString();
    if (!folder.isEmpty())
        autoSaveFolder = folder;
}

void WriteStationSettings(QSettings& settings, const Station& station,
                          const QString& autoSaveFolder) {
    const auto text = [&settings](const char* key, const std::string& value) {
        settings.setValue(QString::fromLatin1(key), QString::fromStdString(value));
    };
    text(SettingsKey::SoundInput, station.SoundInput);
    text(SettingsKey::SoundOutput, station.SoundOutput);
    const std::string port = PttPortOf(station);
    text(SettingsKey::PttPort, port.empty() ? NoPort : port);
    text(SettingsKey::PttKeyLines, PttLinesName(station.PttKeyLines));
    const RxSettings& rx = station.receiver.settings;
    settings.setValue(QString::fromLatin1(SettingsKey::Contrast), rx.Contrast);
    settings.setValue(QString::fromLatin1(SettingsKey::Brightness), rx.Brightness);
    settings.setValue(QString::fromLatin1(SettingsKey::SyncLevel), rx.SyncLevel);
    settings.setValue(QString::fromLatin1(SettingsKey::AutoSaveFolder), autoSaveFolder);
    // Writes the values out now instead of leaving it to a later pass of the event loop.
    settings.sync();
}

}  // namespace nimbrel
