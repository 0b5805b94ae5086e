// SPDX-License-Identifier: GPL-3.0-or-later
// The station window's place on the screen; see window_geometry.h.
#include "app/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace nimbrel {

// Keeps a window's place between runs and fits it to a screen when it is restored. Saving pairs
// the outer frame's corner with the client size, the units that move() and resize() take; loading
// returns that mixed pair as one rectangle. Restoring therefore adds the frame's extra size before
// PlaceInside clamps the rectangle, and subtracts it again before resizing.
QRect PlaceInside(const QRect& frame, const QRect& available) {
    const int width = std::min(frame.width(), available.width());
    const int height = std::min(frame.height(), available.height());
    // QRect::right() is left + width - 1, hence the + 1. On an area 1920 wide from 0, an 800 wide
    // frame at 1500 moves to 1120.
    const int x = std::clamp(frame.x(), available.left(), available.right() + 1 - width);
    const int y = std::clamp(frame.y(), available.top(), available.bottom() + 1 - height);
    return QRect(x, y, width, height);
}

void SaveWindowGeometry(QSettings& settings, const QWidget& window) {
    settings.setValue(QStringLiteral("view/windowPosition"), window.frameGeometry().topLeft());
    settings.setValue(QStringLiteral("view/windowSize"), window.size());
}

std::optional<QRect> LoadWindowGeometry(const QSettings& settings) {
    const QVariant position = settings.value(QStringLiteral("view/windowPosition"));
    const QVariant size = settings.value(QStringLiteral("view/windowSize"));
    if (!position.canConvert<QPoint>() || !size.canConvert<QSize>())
        return std::nullopt;
    const QSize windowSize = size.toSize();
    // A zero size passes; a negative one counts as nothing saved.
    if (!windowSize.isValid())
        return std::nullopt;
    return QRect(position.toPoint(), windowSize);
}

void RestoreWindowGeometry(QWidget& window, const QRect& saved) {
    // Probing 20 pixels inward still finds the screen when the corner lies slightly outside it.
    QScreen* screen = QGuiApplication::screenAt(saved.topLeft() + QPoint(20, 20));
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // The frame around the client part, as the window system draws it now.
    const QSize frameExtra = window.frameGeometry().size() - window.size();
    const QSize size = saved.size().expandedTo(window.minimumSize());
    const QRect frame =
        PlaceInside(QRect(saved.topLeft(), size + frameExtra), screen->availableGeometry());
    // Shrinking may have gone below the minimum, which wins even if the window then overhangs the
    // area.
    window.resize((frame.size() - frameExtra).expandedTo(window.minimumSize()));
    window.move(frame.topLeft());
}

}  // namespace nimbrel
