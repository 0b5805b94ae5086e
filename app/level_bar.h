// SPDX-License-Identifier: GPL-3.0-or-later
// The input level bar: the vertical 0-100 bar of the station window, green between 41 and 79
// and red outside (the colour is set by the periodic tick). Over it, a scale: a short tick every
// 10 and a line across at 40 and 80, the edges of the green band; and a tooltip with the level
// and what to do about it, since red alone does not say whether the input is too weak or too
// strong.
#pragma once

#include <QProgressBar>

namespace nimbrel {

// The tooltip's text for a level as the bar shows it (0-100).
QString LevelAdvice(int level);

class InputLevelBar : public QProgressBar {
  public:
    explicit InputLevelBar(QWidget* parent = nullptr);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace nimbrel
