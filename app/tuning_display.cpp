// SPDX-License-Identifier: GPL-3.0-or-later
// The tuning display; see tuning_display.h.
#include "app/tuning_display.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/signal_quality.h"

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

struct MarkStyle {
    QColor line;
    QColor edge;  // a line of its own on each side, so the mark shows on any colour
    const char* name;
};

MarkStyle StyleOf(double hz) {
    if (hz == 1200.0)
        return {QColor(255, 40, 40), QColor(0, 0, 0), "sync"};
    if (hz == 1500.0)
        return {QColor(0, 0, 0), QColor(235, 235, 235), "black"};
    return {QColor(255, 255, 255), QColor(0, 0, 0), "white"};
}

float ToDb(float power) {
    return 10.0f * std::log10(std::max(power, 1e-12f));
}

}  // namespace

TuningDisplay::TuningDisplay(QWidget* parent)
    : QWidget(parent),
      waterfall_(PlotWidth, WaterfallRows, QImage::Format_RGB32),
      trace_(PlotWidth, BottomDb),
      power_(PlotWidth, std::pow(10.0f, BottomDb / 10.0f)) {
    setObjectName(QStringLiteral("tuningDisplay"));
    setMinimumSize(Width, Height);
    resize(Width, Height);
    setAttribute(Qt::WA_OpaquePaintEvent);
    waterfall_.fill(LevelColour(BottomDb));
}

int TuningDisplay::ColumnOf(double hz) {
    return static_cast<int>(std::floor((hz - LowHz) * PlotWidth / (HighHz - LowHz)));
}

int TuningDisplay::XOf(double hz) const {
    return static_cast<int>(std::floor((hz - LowHz) * PlotPixels() / (HighHz - LowHz)));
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
    // Each column (5 Hz) shows the bin (10.8 Hz) nearest its centre frequency.
    const double binHz = SpectrumBinHz(1);
    // Older rows move down by one; the newest goes on top.
    const qsizetype stride = waterfall_.bytesPerLine();
    uchar* bits = waterfall_.bits();
    std::memmove(bits + stride, bits, static_cast<std::size_t>(stride) * (WaterfallRows - 1));
    auto* top = reinterpret_cast<QRgb*>(waterfall_.scanLine(0));
    for (int x = 0; x < PlotWidth; ++x) {
        const double hz = LowHz + (x + 0.5) * (HighHz - LowHz) / PlotWidth;
        const int bin = std::clamp(static_cast<int>(std::lround(hz / binHz)), 0, SpectrumBins - 1);
        const float db = decibels[bin];
        top[x] = LevelColour(db);
        // The line settles: an average in power, so that a steady tone keeps its level.
        power_[x] += TraceWeight * (std::pow(10.0f, db / 10.0f) - power_[x]);
        trace_[x] = ToDb(power_[x]);
    }
}

void TuningDisplay::SetReceiverStatus(std::optional<robust::Status> status) {
    status_ = status;
    update();
}

void TuningDisplay::SetExactLock(const QString& line) {
    if (line == exactLock_)
        return;
    exactLock_ = line;
    update();
}

std::optional<double> TuningDisplay::MeasuredSyncHz() const {
    if (!status_ || !status_->locked)
        return std::nullopt;
    return 1200.0 + status_->tuningHz;
}

QString TuningDisplay::StatusText() const {
    if (!status_)
        return exactLock_.isEmpty() ? QStringLiteral("robust receiver\noff")
                                    : QStringLiteral("exact receiver\n") +
                                          exactLock_.section(QStringLiteral(": "), 1);
    // While searching there is no signal whose tuning and clock could be read: the last
    // signal's, kept in the status, would read as this one's.
    if (!status_->locked)
        return QStringLiteral("robust receiver\nsearching");
    return QStringLiteral("robust receiver\nlocked\ntuning %1 Hz\nclock %2")
        .arg(status_->tuningHz, 0, 'f', 1)
        .arg(ClockText(*status_));
}

void TuningDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(32, 32, 32));
    QFont small = font();
    small.setPixelSize(9);
    painter.setFont(small);

    const int plot = PlotPixels();
    const int traceHeight = std::max(
        TraceHeight, (height() - ScaleHeight) * TraceHeight / (TraceHeight + WaterfallRows));
    const int traceTop = ScaleHeight, waterfallTop = ScaleHeight + traceHeight;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRect(0, waterfallTop, plot, height() - waterfallTop), waterfall_);

    // The averaged spectrum as a line over the trace band.
    QPolygon line;
    for (int x = 0; x < plot; ++x) {
        const int column = std::clamp(x * PlotWidth / std::max(plot, 1), 0, PlotWidth - 1);
        const float t = std::clamp((trace_[column] - BottomDb) / (TopDb - BottomDb), 0.0f, 1.0f);
        line << QPoint(x, traceTop + traceHeight - 1 - static_cast<int>(t * (traceHeight - 2)));
    }
    painter.setPen(QColor(120, 220, 120));
    painter.drawPolyline(line);

    for (double hz : Marks) {
        const int x = XOf(hz);
        const MarkStyle style = StyleOf(hz);
        painter.setPen(style.edge);
        painter.drawLine(x - 1, traceTop, x - 1, height() - 1);
        painter.drawLine(x + 1, traceTop, x + 1, height() - 1);
        painter.setPen(style.line);
        painter.drawLine(x, traceTop, x, height() - 1);
        painter.setPen(hz == 1500.0 ? QColor(235, 235, 235) : style.line);
        painter.drawText(QRect(x - 30, 0, 60, ScaleHeight), Qt::AlignCenter,
                         QStringLiteral("%1 %2").arg(static_cast<int>(hz)).arg(style.name));
    }

    // Where the robust receiver hears the sync tone, and the dial move that brings it home.
    if (const std::optional<double> sync = MeasuredSyncHz()) {
        const int x = XOf(*sync);
        painter.setPen(QPen(QColor(255, 220, 0), 1, Qt::DashLine));
        painter.drawLine(x, traceTop, x, height() - 1);
        painter.setPen(QColor(255, 220, 0));
        const QString advice = TuneAdvice(status_->tuningHz);
        const int textX = std::clamp(x + 4, 0, std::max(plot - 90, 0));
        painter.drawText(QRect(textX, traceTop + 1, 90, 12), Qt::AlignLeft, advice);
    }

    painter.setPen(status_ || !exactLock_.isEmpty() ? QColor(230, 230, 230)
                                                    : QColor(140, 140, 140));
    painter.drawText(QRect(plot + 6, 2, StatusWidth - 8, height() - 4),
                     Qt::AlignLeft | Qt::AlignTop, StatusText());
}

}  // namespace nimbrel
