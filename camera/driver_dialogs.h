// SPDX-License-Identifier: GPL-3.0-or-later
// The drivers' dialogs. The format dialog chooses the size of the delivered frames and the
// camera's own mode; the source dialog shows the settings a camera exposes through Qt and applies
// each change at once.
#pragma once

#include <QSize>
#include <QStringList>

class QCamera;
class QWidget;

namespace nimbrel {

// The delivered frame sizes offered; 160 x 120, the size the frame grabber needs, comes first.
QList<QSize> DeliveredFrameSizes();

// Modal. On OK returns true with size and mode set to the choice; otherwise leaves them alone.
bool RunFormatDialog(QWidget* parent, QSize& size, const QStringList& modes, int& mode);

// How many settings the camera exposes (zoom, focus, exposure, ISO, white balance, torch).
int CameraSettingCount(const QCamera& camera);

// Modal; changes go to the camera as they are made.
void RunSourceDialog(QWidget* parent, QCamera& camera);

}  // namespace nimbrel
