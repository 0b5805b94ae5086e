// SPDX-License-Identifier: GPL-3.0-or-later
// The synthesiser written the plain way, one sample after the other with std::sin. The fast
// synthesiser must give exactly these bytes; the tests compare the two and the benchmark times
// both.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/tx/synthesiser.h"

namespace nimbrel::reference {

// Composes a frame sample by sample: ComposeFrame resets cursor and phase and writes one line of
// sync tone, ComposeLine turns each picture row into tone steps, and ComposeSample advances the
// phase and writes a byte. The phase runs on from line to line, so a changed step alters the
// samples after it.
struct PlainSynthesiser {
    double TxPhase = 0.0;
    double TxStep = 0.0;
    std::uint8_t* ComposeCursor = nullptr;
};

inline void ComposeSample(PlainSynthesiser& synth, double step) {
    synth.TxPhase = synth.TxPhase + step;
    if (synth.TxPhase >= PhaseWrap)
        synth.TxPhase = synth.TxPhase - PhaseWrap;
    // The cast to int truncates; rounding here would give different bytes.
    const double value = std::sin(synth.TxPhase) * TxAmplitude + ZeroLine;
    *synth.ComposeCursor++ = static_cast<std::uint8_t>(static_cast<int>(value));
}

inline void ComposeLine(PlainSynthesiser& synth, const TxSource& source, int row) {
    const double samplesPerPixel = SamplesPerLine * 0.0125;
    double col = 0.0;
    std::size_t p = static_cast<std::size_t>(row) * TxPictureWidth;
    for (int i = 0; i < SamplesPerLine; ++i) {
        if (col <= 80 && static_cast<double>(i) >= samplesPerPixel * col) {
            unsigned v = source.store->At(p);
            ++p;
            // Columns 0 to 2 carry sync, but p has already moved past their pixels, so column 3
            // sends the row's pixel 3.
            if (col <= 2) {
                synth.TxStep = SyncStep;
            } else {
                if (source.TestPicture->load(std::memory_order_relaxed) != 0)
                    v = (3 * static_cast<unsigned>(col)) % 256;
                synth.TxStep = PixelStep(v);
            }
            col = col + 1;
        }
        ComposeSample(synth, synth.TxStep);
    }
}

// The buffer needs room for PictureLinesPerFrame + 1 lines of SamplesPerLine bytes.
inline std::size_t ComposeFrame(PlainSynthesiser& synth, const TxSource& source,
                                std::uint8_t* frameBuffer) {
    synth.ComposeCursor = frameBuffer;
    synth.TxPhase = 0.0;
    for (int i = 0; i < SamplesPerLine; ++i)
        ComposeSample(synth, SyncStep);
    for (int row = 0; row < PictureLinesPerFrame; ++row)
        ComposeLine(synth, source, row);
    return static_cast<std::size_t>(synth.ComposeCursor - frameBuffer);
}

}  // namespace nimbrel::reference
