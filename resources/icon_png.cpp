// SPDX-License-Identifier: GPL-3.0-or-later
// Build tool: writes NIMBRELICON as a PNG file for the desktop's icon theme.
// Usage: nimbrel-icon-png OUTPUT.png
#include <QImage>
#include <cstdio>

#include "resources/nimbrelicon.xpm"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const QImage icon(nimbrelicon_xpm);
    if (icon.isNull() || !icon.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
