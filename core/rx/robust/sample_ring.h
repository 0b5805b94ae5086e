// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver: the recent history of one per-sample quantity, addressed by the absolute
// sample index since the receiver started (or was reset). The later stages look back over a frame
// and a little more, so the ring holds two frames.
//
// Part of the signal core (nimbrel_core).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace nimbrel::robust {

inline constexpr std::int64_t RingSize = 16384;  // two frames of 7920 samples, and room

template <class T>
struct SampleRing {
    std::array<T, RingSize> values{};

    T& operator[](std::int64_t n) { return values[static_cast<std::size_t>(n & (RingSize - 1))]; }
    T operator[](std::int64_t n) const {
        return values[static_cast<std::size_t>(n & (RingSize - 1))];
    }
    // Linear interpolation at a fractional sample position.
    double At(double position) const {
        const double base = std::floor(position);
        const auto n = static_cast<std::int64_t>(base);
        const double f = position - base;
        return (*this)[n] + f * (double{(*this)[n + 1]} - double{(*this)[n]});
    }
};

}  // namespace nimbrel::robust
