// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver, band edge: tells whether the signal came through an SSB receiver's filter
// (about 300-2700 Hz). The filter takes the upper sidebands of the brighter tones, so that
// their detail comes through blurred, most on pale pictures; the picture sampler then reads
// strong signals through filters fitted on such signals (picture_sampler.h).
//
// The picture signal's own spectrum falls off gently above its white tone (2280 Hz): its
// sidebands reach well beyond 3 kHz. Behind an SSB filter the spectrum falls steeply from about
// 2700 Hz. Both the level beyond the edge (3100-3600 Hz) against the picture's band
// (1000-2650 Hz) and against the band just above the edge (2750-2950 Hz) tell it, each a little
// with the picture's detail; their sum in decibels, over the recent seconds, parts the two
// cases by some 9 dB on the test pictures and the photographs alike, against a spread of a few
// dB from picture to picture. White noise fills the bands beyond the edge, so a signal in it
// never reads as filtered: noise added after a radio's filter is not the radio's.
//
// The spectrum is taken of a Hann-windowed block of 256 samples in every 1024 (a few operations
// per input sample).
//
// Part of the signal core (nimbrel_core). Input: signed samples (byte - 128).
#pragma once

#include <array>
#include <complex>
#include <cstddef>

namespace nimbrel::robust {

inline constexpr std::size_t BandEdgeBlock = 256;

struct BandEdge {
    std::array<double, BandEdgeBlock> block{};
    std::size_t filled = 0;  // samples of the block gathered
    std::size_t skip = 0;    // samples to pass before the next block
    // Running means of the blocks' power in the picture's band, just above the edge and
    // beyond it, and the blocks in them so far.
    double inBand = 0.0, aboveEdge = 0.0, beyond = 0.0;
    int blocks = 0;
    // The signal comes through an SSB receiver's filter.
    bool filtered = false;
};

// Takes count samples in.
void BandEdgeSamples(BandEdge& edge, const int* samples, std::size_t count);

// The measure in decibels (the level beyond the edge against the picture's band plus that
// against the band above the edge); 0 until blocks have come.
double BandEdgeDb(const BandEdge& edge);

}  // namespace nimbrel::robust
