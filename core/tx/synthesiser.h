// SPDX-License-Identifier: GPL-3.0-or-later
// Frame synthesiser: turns the 80 x 60 grey TxFrameStore (or the grey test ramp) into one on-air
// frame of 7920 8-bit samples: a 132-sample sync burst at 1199.96 Hz, then 59 picture lines of
// 132 samples, each opening with a 5-sample line sync pulse, picture columns at
// 1498.50 Hz (black) to 2281.53 Hz (white). The tone's phase runs on without a jump through the
// whole frame and restarts at 0 with every frame.
//
// Input: the TxFrameStore and the TestPicture flag, both written by the user-interface thread
// while the feeder thread composes (a torn picture is tolerated). Output: the FrameBuffer.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "core/capture/frame_reduction.h"

namespace nimbrel {

inline constexpr double TwoPi = 2 * std::numbers::pi;
inline constexpr int SampleRate = 11025;
inline constexpr int SamplesPerLine = 132;
inline constexpr double SamplesPerPixel = SamplesPerLine * 0.0125;  // 1.6500000000000001
inline constexpr int ColumnsPerLine = 80;
inline constexpr int PictureLinesPerFrame = 59;
inline constexpr int LinePeriodsPerFrame = 60;
inline constexpr int SamplesPerFrame = SamplesPerLine * LinePeriodsPerFrame;  // 7920
inline constexpr double SyncStep = 0.683864;
inline constexpr double TxAmplitude = 100.0;
inline constexpr double ZeroLine = 128.0;
inline constexpr double PhaseWrap = 6.283185307;
inline constexpr std::size_t FrameBufferSize = 33750;

// The grey scale on air: the picture tone's phase step is GreyStepPerLevel * v + BlackStep for
// grey level v (0 black .. 255 white), multiplied first.
inline constexpr double BlackStep = 0.854;
inline constexpr double GreyStepPerLevel = 0.00175;
inline constexpr double PixelStep(unsigned v) {
    return v * GreyStepPerLevel + BlackStep;
}

// The column grid of a picture line: which column is in force at each of its samples, and the
// first sample of each column. A column is taken at the first sample i with
// i >= SamplesPerPixel * col in double precision (col <= 80), so column 60 begins at sample 100,
// not 99. Whoever places columns (the synthesiser, a receiver sampling them, a channel model)
// uses this one grid.
struct ColumnGrid {
    std::array<std::uint8_t, SamplesPerLine> columnOfSample{};
    std::array<int, ColumnsPerLine + 1> firstSample{};  // firstSample[80] is SamplesPerLine
};

inline constexpr ColumnGrid MakeColumnGrid() {
    ColumnGrid grid;
    double col = 0.0;
    for (int i = 0; i < SamplesPerLine; ++i) {
        if (col <= 80 && static_cast<double>(i) >= SamplesPerPixel * col) {
            if (col < ColumnsPerLine)
                grid.firstSample[static_cast<int>(col)] = i;
            col = col + 1;
        }
        grid.columnOfSample[i] = static_cast<std::uint8_t>(col - 1);
    }
    grid.firstSample[ColumnsPerLine] = SamplesPerLine;
    return grid;
}

inline constexpr ColumnGrid TxColumnGrid = MakeColumnGrid();
static_assert(TxColumnGrid.columnOfSample[99] == 59 && TxColumnGrid.columnOfSample[100] == 60);
static_assert(TxColumnGrid.columnOfSample[130] == 78 && TxColumnGrid.columnOfSample[131] == 79);
static_assert(TxColumnGrid.firstSample[60] == 99 + 1);

struct Synthesiser {
    double TxPhase = 0.0;
    double TxStep = 0.0;
    std::uint8_t* ComposeCursor = nullptr;
};

// What a frame is composed from. TestPicture is read at every column taken, as the menu may flip
// it while a frame is being composed.
struct TxSource {
    const TxFrameStore* store = nullptr;
    const std::atomic<int>* TestPicture = nullptr;
};

void StepTxOscillator(Synthesiser& synth, double step);

// The sample of each of count phases in [0, 6.283185307): trunc(sin(phase) * 100.0 + 128.0), the
// same byte as with std::sin. This is the synthesiser's sine stage on its own.
void PhaseSamples(const double* phase, std::size_t count, std::uint8_t* out);
void ComposeSyncLine(Synthesiser& synth);
void ComposeLine(Synthesiser& synth, const TxSource& source, int row);

// Composes one frame at the start of frameBuffer (at least SamplesPerFrame bytes) and returns
// its length, always SamplesPerFrame.
std::size_t ComposeFrame(Synthesiser& synth, const TxSource& source, std::uint8_t* frameBuffer);

}  // namespace nimbrel
