// SPDX-License-Identifier: GPL-3.0-or-later
// Spectrum of the received sound for the tuning display: Hann-windowed FFTs (FFTW) of
// SpectrumSize samples, one every SpectrumHop samples, each handed on as the power of its bins
// in dB relative to a full-strength tone (a tone of the transmitter's amplitude, 100, reads
// about 0 dB).
//
// nimbrel_spectrum: standard library and FFTW; no Qt. Input: 8-bit unsigned samples at 11025 Hz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace nimbrel {

inline constexpr int SpectrumSize = 1024;  // 10.77 Hz a bin
inline constexpr int SpectrumHop = 512;    // a row every 46 ms
inline constexpr int SpectrumBins = SpectrumSize / 2 + 1;

// The frequency at the centre of bin.
double SpectrumBinHz(int bin);

class Spectrum {
  public:
    Spectrum();
    ~Spectrum();
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    using Row = std::function<void(std::span<const float> decibels)>;

    // Feeds count samples; row is called for each spectrum completed by them.
    void Process(const std::uint8_t* bytes, std::size_t count, const Row& row);

  private:
    struct Plan;
    std::vector<float> history_;  // the last SpectrumSize samples, a ring
    std::size_t next_ = 0;        // where the next sample goes
    std::size_t filled_ = 0;
    std::size_t sinceLast_ = 0;
    std::vector<float> window_;
    std::vector<float> decibels_;
    Plan* plan_;
};

}  // namespace nimbrel
