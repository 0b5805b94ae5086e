// SPDX-License-Identifier: GPL-3.0-or-later
// What goes out, as the other station will see it: the 80 x 60 grey picture the synthesiser
// sends (the picture store with the identification drawn in, or the grey test ramp while the
// test picture is on), twice its size in the camera preview's place when the operator chooses
// it instead of the colour preview. Columns 0-2 carry the line sync and row 59 is never sent,
// so they show black, as a receiver shows them.
#pragma once

#include <QWidget>

#include "core/capture/frame_reduction.h"
#include "core/tx/synthesiser.h"

namespace nimbrel {

// The grey picture a frame composed now would carry, pixel for pixel as ComposeLine takes it.
TxPicture SentPicture(const TxFrameStore& store, bool testPicture);

class TransmittedPreview : public QWidget {
  public:
    TransmittedPreview(const TxFrameStore& store, const std::atomic<int>& testPicture,
                       QWidget* parent);
    // The picture as it stands now, for the paint and for tests.
    TxPicture Shown() const { return SentPicture(store_, testPicture_.load() != 0); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const TxFrameStore& store_;
    const std::atomic<int>& testPicture_;
};

}  // namespace nimbrel
