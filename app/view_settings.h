// SPDX-License-Identifier: GPL-3.0-or-later
// The station's remembered choices of identification and view, kept with QSettings (organisation
// "Nimbrel", application "nimbrel") under "identification/*" and "view/*". Values that cannot be
// read fall back to the defaults.
#pragma once

#include <QSettings>
#include <QString>

#include "core/capture/identification.h"

namespace nimbrel {

inline constexpr const char* SettingsOrganisation = "Nimbrel";
inline constexpr const char* SettingsApplication = "nimbrel";

struct ViewSettings {
    int pictureScale = 1;  // 1, 2 or 3
    bool tuningDisplay = false;
    bool pictureHistory = false;
    // The camera preview's place shows the grey picture as sent instead of the colour preview.
    bool previewAsSent = false;
    // Auto-save keeps every whole frame, not only the first of each scene.
    bool autoSaveEveryFrame = false;
};

Identification LoadIdentification(const QSettings& settings);
void SaveIdentification(QSettings& settings, const Identification& id);

ViewSettings LoadViewSettings(const QSettings& settings);
void SaveViewSettings(QSettings& settings, const ViewSettings& view);

}  // namespace nimbrel
