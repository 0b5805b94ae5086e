// SPDX-License-Identifier: GPL-3.0-or-later
// The input level bar; see level_bar.h.
#include "app/level_bar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace nimbrel {

// The tests run upwards, so each one needs just its upper limit: 40 is still too weak, 41 and 79
// are good, 80 is too strong and 100 is overloaded. The good band must stay equal to the one in
// LevelBarColour, or the advice would contradict the bar's colour.
QString LevelAdvice(int level) {
    QString advice;
    if (level <= 0)
        advice = QStringLiteral("no input: is the radio's audio connected?");
    else if (level <= 40)
        advice = QStringLiteral("too weak: raise the radio's audio until the bar is green");
    else if (level < 80)
        advice = QStringLiteral("good (41-79)");
    else if (level < 100)
        advice = QStringLiteral("too strong: lower the radio's audio until the bar is green");
    else
        advice = QStringLiteral("overloaded: lower the radio's audio until the bar is green");
    return QStringLiteral("Input level %1: %2").arg(level).arg(advice);
}

InputLevelBar::InputLevelBar(QWidget* parent) : QProgressBar(parent) {}

bool InputLevelBar::event(QEvent* event) {
    // Worked out when asked, so the tooltip always has the level shown now.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), LevelAdvice(value()), this);
        // Marks the event as handled, so the base class does not go on to its own tooltip.
        return true;
    }
    return QProgressBar::event(event);
}

void InputLevelBar::paintEvent(QPaintEvent* event) {
    // The bar is painted first, as it would otherwise cover the scale.
    QProgressBar::paintEvent(event);
    QPainter painter(this);
    const int inner = height() - 2;  // inside the one-pixel border
    // Multiplies before dividing to keep whole-number precision. With an inner height of 100,
    // level 40 lands at y = 61 and level 80 at y = 21.
    const auto y = [&](int level) { return 1 + inner - level * inner / 100; };
    painter.setPen(QColor(64, 64, 64));
    for (int level = 10; level < 100; level += 10) {
        if (level == 40 || level == 80)
            painter.drawLine(0, y(level), width() - 1, y(level));
        else
            painter.drawLine(0, y(level), 2, y(level));
    }
}

}  // namespace nimbrel
