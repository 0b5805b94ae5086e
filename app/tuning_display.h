// SPDX-License-Identifier: GPL-3.0-or-later
// The tuning display: a spectrum and waterfall of the received sound from 900 to 2600 Hz, with
// marks at the sync tone (1200 Hz, red), black (1500 Hz, drawn dark on a light edge) and white
// (2280 Hz, white on a dark edge), so that an SSB receiver can be tuned by eye until the signal
// sits between the marks. The spectrum line is averaged over about half a second so that it
// settles; the waterfall keeps each row as measured, with its level scale starting at the noise
// so that the sync burst's short 1200 Hz energy shows as a bright dash once a frame. Beside it,
// the robust receiver's measured tuning and clock while that receiver is on, and its tuning
// offset as a marker on the spectrum ("tune -120 Hz"); with the exact receiver, its lock.
// The display grows with the window: the plot takes the width and height it is given.
//
// Window library (nimbrel_app); the spectrum itself is core/rx/spectrum.h.
#pragma once

#include <QImage>
#include <QWidget>
#include <optional>
#include <vector>

#include "core/rx/robust/robust_receiver.h"
#include "core/rx/spectrum.h"

namespace nimbrel {

class TuningDisplay : public QWidget {
  public:
    static constexpr double LowHz = 900.0;
    static constexpr double HighHz = 2600.0;
    static constexpr int PlotWidth = 340;     // columns of the measured plot, 5 Hz a column
    static constexpr int ScaleHeight = 12;    // the marks' labels
    static constexpr int TraceHeight = 28;    // the averaged spectrum as a line
    static constexpr int WaterfallRows = 56;  // about 2.6 s, newest at the top
    static constexpr int StatusWidth = 110;
    // The smallest size; the display is drawn larger when it is given more room.
    static constexpr int Width = PlotWidth + StatusWidth;
    static constexpr int Height = ScaleHeight + TraceHeight + WaterfallRows;
    // The level range shown: a full-strength tone is 0 dB.
    static constexpr float BottomDb = -60.0f;
    static constexpr float TopDb = 0.0f;
    static constexpr double Marks[] = {1200.0, 1500.0, 2280.0};
    // The share of each new spectrum in the averaged line (in power): about 0.5 s to settle.
    static constexpr float TraceWeight = 0.2f;

    explicit TuningDisplay(QWidget* parent = nullptr);

    // The received bytes, as they go into the receiver.
    void Feed(const std::uint8_t* bytes, std::size_t count);
    // The robust receiver's measurements while it runs; nullopt while it is off, when the exact
    // receiver's lock line (as the status bar has it, "exact: ...") is shown instead.
    void SetReceiverStatus(std::optional<robust::Status> status);
    void SetExactLock(const QString& line);

    // The plot column (of PlotWidth) that shows hz.
    static int ColumnOf(double hz);
    const QImage& Waterfall() const { return waterfall_; }
    // Level in dB of each plot column in the averaged spectrum.
    const std::vector<float>& Trace() const { return trace_; }
    QString StatusText() const;
    // Where the robust receiver measured the sync tone, while it is locked.
    std::optional<double> MeasuredSyncHz() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void AddRow(std::span<const float> decibels);
    // Widget x of a frequency in the plot area now.
    int XOf(double hz) const;
    int PlotPixels() const { return width() - StatusWidth; }

    Spectrum spectrum_;
    QImage waterfall_;
    std::vector<float> trace_;
    std::vector<float> power_;  // the averaged line, in power
    std::optional<robust::Status> status_;
    QString exactLock_;
};

}  // namespace nimbrel
