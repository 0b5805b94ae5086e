// SPDX-License-Identifier: GPL-3.0-or-later
// Band edge; see band_edge.h.
#include "core/rx/robust/band_edge.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/rx/robust/fft.h"

namespace nimbrel::robust {

namespace {

constexpr double Rate = 11025.0;
constexpr double Pi = 3.14159265358979323846;
constexpr std::size_t Every = 4 * BandEdgeBlock;  // one block in four is taken
// The running means are the plain means of the blocks until there are this many, then weigh the
// newest this much: about the last 48 blocks (4.5 s, six frames), so that the lines of the
// frame that the blocks happen to fall on move the measure little.
constexpr int MeanBlocks = 48;
// Blocks before the measure is trusted (a little over a frame).
constexpr int LeastBlocks = 12;
// Over a run of a still picture, the measure behind an SSB filter read -61 to -75 dB on the
// test pictures and the photographs at 20 dB and more in the passband (most of them below -66);
// the same signals unfiltered, clean or in passband or white noise, through Opus or fading,
// read -59 dB and above. A signal is taken for filtered once the measure falls below the first
// figure, and for unfiltered again once it rises above the second: an unfiltered signal stays
// some 4 dB clear of being taken for filtered, which would sharpen its noise, and a filtered one
// that was once seen as such keeps its filters through the swings of its picture's detail.
constexpr double FilteredBelowDb = -63.5;
constexpr double UnfilteredAboveDb = -60.5;

struct Tables {
    std::vector<double> window;
    std::vector<std::complex<double>> twiddles = FftTwiddles(BandEdgeBlock);
    Tables() : window(BandEdgeBlock) {
        for (std::size_t i = 0; i < BandEdgeBlock; ++i)
            window[i] = 0.5 - 0.5 * std::cos(2.0 * Pi * static_cast<double>(i) / BandEdgeBlock);
    }
};

std::size_t Bin(double hz) {
    return static_cast<std::size_t>(std::lround(hz * BandEdgeBlock / Rate));
}

// The power in bins lo .. hi of a block's spectrum.
double Power(const std::complex<double>* spectrum, double loHz, double hiHz) {
    double sum = 0.0;
    for (std::size_t k = Bin(loHz); k <= Bin(hiHz); ++k)
        sum += std::norm(spectrum[k]);
    return sum;
}

void Measure(BandEdge& e) {
    static const Tables tables;
    std::array<std::complex<double>, BandEdgeBlock> a;
    for (std::size_t i = 0; i < BandEdgeBlock; ++i)
        a[i] = e.block[i] * tables.window[i];
    Fft(a.data(), BandEdgeBlock, tables.twiddles.data());
    const double w = 1.0 / std::min(e.blocks + 1, MeanBlocks);
    e.inBand += (Power(a.data(), 1000.0, 2650.0) - e.inBand) * w;
    e.aboveEdge += (Power(a.data(), 2750.0, 2950.0) - e.aboveEdge) * w;
    e.beyond += (Power(a.data(), 3100.0, 3600.0) - e.beyond) * w;
    ++e.blocks;
    if (e.blocks < LeastBlocks || e.inBand <= 0.0 || e.aboveEdge <= 0.0)
        return;
    const double db = BandEdgeDb(e);
    if (db < FilteredBelowDb)
        e.filtered = true;
    else if (db > UnfilteredAboveDb)
        e.filtered = false;
}

}  // namespace

double BandEdgeDb(const BandEdge& e) {
    if (e.blocks == 0 || e.inBand <= 0.0 || e.aboveEdge <= 0.0)
        return 0.0;
    // Silence beyond the edge (a signal of nothing but the sound card's steps is never so)
    // reads as far below.
    const double beyond = std::max(e.beyond, 1e-30);
    return 10.0 * std::log10(beyond / e.inBand) + 10.0 * std::log10(beyond / e.aboveEdge);
}

void BandEdgeSamples(BandEdge& e, const int* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (e.skip > 0) {
            const std::size_t n = std::min(e.skip, count - i);
            e.skip -= n;
            i += n - 1;
            continue;
        }
        e.block[e.filled] = samples[i];
        if (++e.filled == BandEdgeBlock) {
            Measure(e);
            e.filled = 0;
            e.skip = Every - BandEdgeBlock;
        }
    }
}

}  // namespace nimbrel::robust
