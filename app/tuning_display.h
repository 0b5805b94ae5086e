// The tuning display: a small spectrum and waterfall of the received sound from 1000 to 2500 Hz,
// with marks at the sync tone (1200 Hz), black (1500 Hz) and white (2280 Hz), so that an SSB
// receiver can be tuned by eye until the signal sits between the marks; beside it, the robust
// receiver's measured tuning and clock offsets while that receiver is on.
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
    static constexpr double LowHz = 1000.0;
    static constexpr double HighHz = 2500.0;
    static constexpr int PlotWidth = 250;     // 6 Hz a column
    static constexpr int ScaleHeight = 12;    // the marks' labels
    static constexpr int TraceHeight = 28;    // the newest spectrum as a line
    static constexpr int WaterfallRows = 56;  // about 2.6 s, newest at the top
    static constexpr int StatusWidth = 90;
    static constexpr int Width = PlotWidth + StatusWidth;
    static constexpr int Height = ScaleHeight + TraceHeight + WaterfallRows;
    // The level range shown: a full-strength tone is 0 dB.
    static constexpr float BottomDb = -60.0f;
    static constexpr float TopDb = 0.0f;
    static constexpr double Marks[] = {1200.0, 1500.0, 2280.0};

    explicit TuningDisplay(QWidget* parent = nullptr);

    // The received bytes, as they go into the receiver.
    void Feed(const std::uint8_t* bytes, std::size_t count);
    // The robust receiver's measurements while it runs; nullopt while it is off.
    void SetReceiverStatus(std::optional<robust::Status> status);

    // The plot column that shows hz.
    static int ColumnOf(double hz);
    const QImage& Waterfall() const { return waterfall_; }
    // Level in dB of each plot column in the newest spectrum.
    const std::vector<float>& Trace() const { return trace_; }
    QString StatusText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void AddRow(std::span<const float> decibels);

    Spectrum spectrum_;
    QImage waterfall_;
    std::vector<float> trace_;
    std::optional<robust::Status> status_;
};

}  // namespace nimbrel
