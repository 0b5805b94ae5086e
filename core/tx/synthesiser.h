// Frame synthesiser: turns the 80 x 60 grey TxFrameStore (or the grey test ramp) into one on-air
// frame of 7920 8-bit samples: a 132-sample sync burst at 1199.96 Hz, then 59 picture lines of
// 132 samples, each opening with a 5-sample line sync pulse, picture columns at
// 1498.50 Hz (black) to 2281.53 Hz (white). The tone's phase runs on without a jump through the
// whole frame and restarts at 0 with every frame.
//
// Input: the TxFrameStore and the TestPicture flag, both written by the user-interface thread
// while the feeder thread composes (a torn picture is tolerated). Output: the FrameBuffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/capture/frame_reduction.h"

namespace nimbrel {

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

// The grey scale on air: the phase step of black, and how much each grey level adds to it.
inline constexpr double BlackStep = 0.854;
inline constexpr double StepPerGrey = 0.00175;

// Phase step of the picture tone for grey level v (0 black .. 255 white), multiplied first.
inline constexpr double PixelStep(unsigned v) {
    return v * StepPerGrey + BlackStep;
}

// The grey level that a phase step stands for, not rounded: PixelStep turned round, for
// receivers that measure the step.
inline constexpr double GreyOfStep(double step) {
    return (step - BlackStep) / StepPerGrey;
}

// First sample of column k (0-79) within a picture line: the first sample i with
// i >= k * SamplesPerPixel, the product in double precision, as ComposeLine takes its columns
// (column 60 starts at 100, since 60 * SamplesPerPixel is a little above 99). Column 80 would
// start at SamplesPerLine, the line's end.
inline constexpr int ColumnStart(int k) {
    const double at = k * SamplesPerPixel;
    const int i = static_cast<int>(at);
    return i < at ? i + 1 : i;
}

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
