// Frame synthesiser; see synthesiser.h.
#include "tx/synthesiser.h"

#include <cmath>

namespace nimbrel {

// One subtraction is enough only while step stays below PhaseWrap. Subtracting, rather than
// resetting to zero, keeps the remainder, so the sine runs on without a jump.
void StepTxOscillator(Synthesiser& synth, double step) {
    synth.TxPhase = synth.TxPhase + step;
    if (synth.TxPhase >= PhaseWrap) synth.TxPhase = synth.TxPhase - PhaseWrap;
}

namespace {

// One sample with the given step: the phase is advanced before the sine is taken.
inline void ComposeSample(Synthesiser& synth, double step) {
    StepTxOscillator(synth, step);
    const double value = std::sin(synth.TxPhase) * TxAmplitude + ZeroLine;
    *synth.ComposeCursor++ = static_cast<std::uint8_t>(static_cast<int>(value));
}

}  // namespace

void ComposeSyncLine(Synthesiser& synth) {
    for (int i = 0; i < SamplesPerLine; ++i) ComposeSample(synth, SyncStep);
}

void ComposeLine(Synthesiser& synth, const TxSource& source, int row) {
    // 0.0125 is 1/80: a line is divided into 80 columns.
    const double samplesPerPixel = SamplesPerLine * 0.0125;
    double col = 0.0;
    std::size_t p = static_cast<std::size_t>(row) * TxPictureWidth;
    for (int i = 0; i < SamplesPerLine; ++i) {
        // A column starts at the first sample at or past its boundary; until the next one TxStep
        // is held.
        if (col <= 80 && static_cast<double>(i) >= samplesPerPixel * col) {
            // Read for sync columns too, so p stays in step with col: column 3 shows the row's
            // fourth pixel.
            unsigned v = source.store->At(p);
            ++p;
            if (col <= 2) {
                synth.TxStep = SyncStep;
            } else {
                // The ramp replaces the stored pixel: column 3 gives 9, column 79 gives 237.
                if (source.TestPicture->load(std::memory_order_relaxed) != 0)
                    v = (3 * static_cast<unsigned>(col)) % 256;
                synth.TxStep = PixelStep(v);
            }
            col = col + 1;
        }
        ComposeSample(synth, synth.TxStep);
    }
}

// The buffer must hold (1 + PictureLinesPerFrame) * SamplesPerLine bytes.
std::size_t ComposeFrame(Synthesiser& synth, const TxSource& source, std::uint8_t* frameBuffer) {
    synth.ComposeCursor = frameBuffer;
    synth.TxPhase = 0.0;
    ComposeSyncLine(synth);
    for (int row = 0; row < PictureLinesPerFrame; ++row) ComposeLine(synth, source, row);
    return static_cast<std::size_t>(synth.ComposeCursor - frameBuffer);
}

}  // namespace nimbrel
