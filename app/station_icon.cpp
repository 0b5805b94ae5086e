// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, compiled in from its pixel data.
#include "app/station_icon.h"

#include <QPixmap>

#include "resources/nimbrelicon.xpm"

namespace nimbrel {

QImage StationIconImage() {
    return QImage(nimbrelicon_xpm);
}

QIcon StationIcon() {
    return QIcon(QPixmap::fromImage(StationIconImage()));
}

}  // namespace nimbrel
