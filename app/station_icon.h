// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon NIMBRELICON (resources/nimbrelicon.xpm).
#pragma once

#include <QIcon>
#include <QImage>

namespace nimbrel {

QImage StationIconImage();
QIcon StationIcon();

}  // namespace nimbrel
