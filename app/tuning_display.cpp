// The tuning display; see tuning_display.h.
#include "app/tuning_display.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace nimbrel {

namespace {

// Black through blue and red to yellow and white as the level rises.
QRgb LevelColour(float decibels) {
    const float t = std::clamp(
        (decibels - TuningDisplay::BottomDb) / (TuningDisplay::TopDb - TuningDisplay::BottomDb),
        0.0f, 1.0f);
    const auto ramp = [t](float from, float to) {
        return static_cast<int>(255 * std::clamp((t - from) / (to - from), 0.0f, 1.0f));
    };
    return qRgb(ramp(0.35f, 0.7f), ramp(0.6f, 0.95f),
                t < 0.5f ? ramp(0.0f, 0.35f) : 255 - ramp(0.5f, 0.8f) + ramp(0.85f, 1.0f));
}

QColor MarkColour(double hz) {
    return hz == 1200.0 ? QColor(255, 80, 80) : QColor(230, 230, 230);
}

}  // namespace

TuningDisplay::TuningDisplay(QWidget* parent)
    : QWidget(parent),
      waterfall_(PlotWidth, WaterfallRows, QImage::Format_RGB32),
      trace_(PlotWidth, BottomDb) {
    setObjectName(QStringLiteral("tuningDisplay"));
    setFixedSize(Width, Height);
    setAttribute(Qt::WA_OpaquePaintEvent);
    waterfall_.fill(LevelColour(BottomDb));
}

int TuningDisplay::ColumnOf(double hz) {
    return static_cast<int>(std::floor((hz - LowHz) * PlotWidth / (HighHz - LowHz)));
}

void TuningDisplay::Feed(const std::uint8_t* bytes, std::size_t count) {
    bool added = false;
    spectrum_.Process(bytes, count, [this, &added](std::span<const float> row) {
        AddRow(row);
        added = true;
    });
    if (added)
        update();
}

void TuningDisplay::AddRow(std::span<const float> decibels) {
    // Each column shows the bin nearest its centre frequency.
    const double binHz = SpectrumBinHz(1);
    for (int x = 0; x < PlotWidth; ++x) {
        const double hz = LowHz + (x + 0.5) * (HighHz - LowHz) / PlotWidth;
        const int bin = std::clamp(static_cast<int>(std::lround(hz / binHz)), 0, SpectrumBins - 1);
        trace_[x] = decibels[bin];
    }
    // Older rows move down by one; the newest goes on top.
    const qsizetype stride = waterfall_.bytesPerLine();
    uchar* bits = waterfall_.bits();
    std::memmove(bits + stride, bits, static_cast<std::size_t>(stride) * (WaterfallRows - 1));
    auto* top = reinterpret_cast<QRgb*>(waterfall_.scanLine(0));
    for (int x = 0; x < PlotWidth; ++x)
        top[x] = LevelColour(trace_[x]);
}

void TuningDisplay::SetReceiverStatus(std::optional<robust::Status> status) {
    status_ = status;
    update();
}

QString TuningDisplay::StatusText() const {
    if (!status_)
        return QStringLiteral("robust receiver\noff");
    return QStringLiteral("robust receiver\n%1\ntuning %2 Hz\nclock %3 ppm")
        .arg(status_->locked ? QStringLiteral("locked") : QStringLiteral("searching"))
        .arg(status_->tuningHz, 0, 'f', 1)
        .arg(status_->clockPpm, 0, 'f', 0);
}

void TuningDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(32, 32, 32));
    QFont small = font();
    small.setPixelSize(9);
    painter.setFont(small);

    const int traceTop = ScaleHeight, waterfallTop = ScaleHeight + TraceHeight;
    painter.drawImage(0, waterfallTop, waterfall_);

    // The newest spectrum as a line over the trace band.
    QPolygon line;
    for (int x = 0; x < PlotWidth; ++x) {
        const float t = std::clamp((trace_[x] - BottomDb) / (TopDb - BottomDb), 0.0f, 1.0f);
        line << QPoint(x, traceTop + TraceHeight - 1 - static_cast<int>(t * (TraceHeight - 1)));
    }
    painter.setPen(QColor(120, 220, 120));
    painter.drawPolyline(line);

    for (double hz : Marks) {
        const int x = ColumnOf(hz);
        painter.setPen(MarkColour(hz));
        painter.drawLine(x, traceTop, x, height() - 1);
        const QString label = QString::number(static_cast<int>(hz));
        painter.drawText(QRect(x - 20, 0, 40, ScaleHeight), Qt::AlignCenter, label);
    }

    painter.setPen(status_ ? QColor(230, 230, 230) : QColor(140, 140, 140));
    painter.drawText(QRect(PlotWidth + 6, 2, StatusWidth - 8, height() - 4),
                     Qt::AlignLeft | Qt::AlignTop, StatusText());
}

}  // namespace nimbrel
