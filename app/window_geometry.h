// SPDX-License-Identifier: GPL-3.0-or-later
// The station window's place on the screen: remembered when the window closes ("view/window"
// in the settings) and restored inside the screen's available area, so that a window saved on a
// larger or a second screen, or with its title bar above the top, comes back where it can be
// seen and moved.
#pragma once

#include <QRect>
#include <QSettings>
#include <optional>

class QWidget;

namespace nimbrel {

// The frame rectangle moved (and, when larger than the area, shrunk) to lie inside available.
QRect PlaceInside(const QRect& frame, const QRect& available);

void SaveWindowGeometry(QSettings& settings, const QWidget& window);
// The frame's position and the window's size, as last saved.
std::optional<QRect> LoadWindowGeometry(const QSettings& settings);
// Puts the window at the saved place and size (no smaller than its minimum), inside the
// available area of the screen there (the primary screen when none is).
void RestoreWindowGeometry(QWidget& window, const QRect& saved);

}  // namespace nimbrel
