// SPDX-License-Identifier: GPL-3.0-or-later
// Remembered identification and view choices; see view_settings.h.
#include "app/view_settings.h"

#include <algorithm>

namespace nimbrel {

// Starts from a default Identification and overwrites it key by key. The callsign and text are
// taken as stored, with no check here.
Identification LoadIdentification(const QSettings& settings) {
    Identification id;
    id.enabled = settings.value(QStringLiteral("identification/enabled"), false).toBool();
    id.callsign =
        settings.value(QStringLiteral("identification/callsign")).toString().toStdString();
    id.text = settings.value(QStringLiteral("identification/text")).toString().toStdString();
    const std::string corner =
        settings.value(QStringLiteral("identification/corner")).toString().toStdString();
    // A name ParseCorner does not recognise puts the identification at the bottom right instead of
    // failing the load.
    id.corner = ParseCorner(corner).value_or(IdentificationCorner::BottomRight);
    return id;
}

// The keys must match those in LoadIdentification, or a choice is silently lost. QSettings may
// hold the values in memory and write them out later.
void SaveIdentification(QSettings& settings, const Identification& id) {
    settings.setValue(QStringLiteral("identification/enabled"), id.enabled);
    settings.setValue(QStringLiteral("identification/callsign"),
                      QString::fromStdString(id.callsign));
    settings.setValue(QStringLiteral("identification/text"), QString::fromStdString(id.text));
    // Stored as a name, which ParseCorner has to accept when it is loaded again.
    settings.setValue(QStringLiteral("identification/corner"),
                      QString::fromLatin1(CornerName(id.corner)));
}

ViewSettings LoadViewSettings(const QSettings& settings) {
    ViewSettings view;
    bool ok = false;
    const int scale = settings.value(QStringLiteral("view/pictureSize"), 1).toInt(&ok);
    // A stored 7 becomes 3 and a 0 becomes 1; text that is not a number gives 1.
    view.pictureScale = ok ? std::clamp(scale, 1, 3) : 1;
    view.tuningDisplay = settings.value(QStringLiteral("view/tuningDisplay"), false).toBool();
    view.pictureHistory = settings.value(QStringLiteral("view/pictureHistory"), false).toBool();
    view.previewAsSent = settings.value(QStringLiteral("view/previewAsSent"), false).toBool();
    view.autoSaveEveryFrame =
        settings.value(QStringLiteral("view/autoSaveEveryFrame"), false).toBool();
    return view;
}

// Writes the scale unchecked, since the range is enforced on loading: a 5 saved here comes back as
// 3.
void SaveViewSettings(QSettings& settings, const ViewSettings& view) {
    settings.setValue(QStringLiteral("view/pictureSize"), view.pictureScale);
    settings.setValue(QStringLiteral("view/tuningDisplay"), view.tuningDisplay);
    settings.setValue(QStringLiteral("view/pictureHistory"), view.pictureHistory);
    settings.setValue(QStringLiteral("view/previewAsSent"), view.previewAsSent);
    settings.setValue(QStringLiteral("view/autoSaveEveryFrame"), view.autoSaveEveryFrame);
}

}  // namespace nimbrel
