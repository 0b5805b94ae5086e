// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver: the recent history of one per-sample quantity, addressed by the absolute
// sample index since the receiver started (or was reset). The later stages look back over a frame
// and a little more, so the ring holds two frames.
//
// Part of the signal core (nimbrel_core).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nimbrel::robust {

inline constexpr std::int64_t RingSize = 16384;  // two frames of 7920 samples, and room

template <class T>
struct SampleRing {
    std::array<T, RingSize> values{};

    T& operator[](std::int64_t n) { return values[static_cast<std::size_t>(n & (RingSize - 1))]; }
    T operator[](std::int64_t n) const {
        return values[static_cast<std::size_t>(n & (RingSize - 1))];
    }
    // Stores count values as samples first, first + 1, ...
    void Store(std::int64_t first, const T* from, std::size_t count) {
        while (count > 0) {
            const auto at = static_cast<std::size_t>(first & (RingSize - 1));
            const std::size_t n = std::min(count, values.size() - at);
            std::copy(from, from + n, values.begin() + static_cast<std::ptrdiff_t>(at));
            first += static_cast<std::int64_t>(n);
            from += n;
            count -= n;
        }
    }
    // Linear interpolation at a fractional sample position.
    double At(double position) const {
        const double base = std::floor(position);
        const auto n = static_cast<std::int64_t>(base);
        const double f = position - base;
        return (*this)[n] + f * (double{(*this)[n + 1]} - double{(*this)[n]});
    }
};

// Reading many positions at once: the ring's samples from the whole sample at or below from up
// to beyond to copied out in one piece (stretch[i] is sample origin + i), and At for four
// positions in it, the same operations as At. Positions lie at or above origin and less than
// 2^31 samples above it, so that a position's whole part is found by truncation rather than a
// floor: the position less origin is exact (both are whole multiples of the position's last
// bit), and so is its fraction.
template <class T>
double CopyStretch(const SampleRing<T>& ring, double from, double to, std::vector<float>& stretch) {
    const double origin = std::floor(from);
    const auto first = static_cast<std::int64_t>(origin);
    const auto length = static_cast<std::size_t>(std::ceil(to - origin)) + 2;
    stretch.resize(length);
    // In at most two pieces: up to the ring's end, and on from its start.
    std::size_t done = 0;
    while (done < length) {
        const auto at = static_cast<std::size_t>((first + static_cast<std::int64_t>(done)) &
                                                 (RingSize - 1));
        const std::size_t n = std::min(length - done, ring.values.size() - at);
        std::copy(ring.values.begin() + static_cast<std::ptrdiff_t>(at),
                  ring.values.begin() + static_cast<std::ptrdiff_t>(at + n),
                  stretch.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
    return origin;
}

using Doubles4 = double __attribute__((vector_size(32)));

// (Vectors in and out by reference: a vector passed by value changes the ABI between the
// baseline and the AVX2 builds.)
[[gnu::always_inline]] inline void StretchAt(const float* stretch, double origin,
                                             const Doubles4& position, Doubles4& value) {
    using Ints4 = int __attribute__((vector_size(16)));
    const Doubles4 r = position - origin;
    const Ints4 whole = __builtin_convertvector(r, Ints4);
    const Doubles4 f = r - __builtin_convertvector(whole, Doubles4);
    const Doubles4 a = {stretch[whole[0]], stretch[whole[1]], stretch[whole[2]], stretch[whole[3]]};
    const Doubles4 b = {stretch[whole[0] + 1], stretch[whole[1] + 1], stretch[whole[2] + 1],
                        stretch[whole[3] + 1]};
    value = a + f * (b - a);
}

// StretchAt for four increasing positions less than a sample apart from the first to the last:
// their whole parts are the first's or one more, so the samples are picked from three in a row
// rather than gathered one by one.
[[gnu::always_inline]] inline void StretchAtNear(const float* stretch, double origin,
                                                 const Doubles4& position, Doubles4& value) {
    using Ints4 = int __attribute__((vector_size(16)));
    using Longs4 = long long __attribute__((vector_size(32)));
    const Doubles4 r = position - origin;
    const Ints4 whole = __builtin_convertvector(r, Ints4);
    const Doubles4 f = r - __builtin_convertvector(whole, Doubles4);
    const int w = whole[0];
    const double s0 = stretch[w], s1 = stretch[w + 1], s2 = stretch[w + 2];
    const Longs4 next = __builtin_convertvector(whole, Longs4) > w;
    const Doubles4 a = next ? Doubles4{s1, s1, s1, s1} : Doubles4{s0, s0, s0, s0};
    const Doubles4 b = next ? Doubles4{s2, s2, s2, s2} : Doubles4{s1, s1, s1, s1};
    value = a + f * (b - a);
}

}  // namespace nimbrel::robust
