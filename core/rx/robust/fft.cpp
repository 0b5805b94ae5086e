// SPDX-License-Identifier: GPL-3.0-or-later
// FFT; see fft.h.
#include "core/rx/robust/fft.h"

#include <cstring>
#include <utility>

#include "core/simd_dispatch.h"

namespace nimbrel::robust {

std::vector<std::complex<double>> FftTwiddles(std::size_t n) {
    constexpr double Pi = 3.14159265358979323846;
    std::vector<std::complex<double>> t(n / 2);
    for (std::size_t k = 0; k < t.size(); ++k)
        t[k] = std::polar(1.0, -2.0 * Pi * static_cast<double>(k) / static_cast<double>(n));
    return t;
}

namespace {

// The vector helpers are inlined, so how vectors are passed between functions never matters.
#pragma GCC diagnostic ignored "-Wpsabi"
using V4d = double __attribute__((vector_size(32)));
using V2d = double __attribute__((vector_size(16)));

[[gnu::always_inline]] inline V4d Load(const double* p) {
    V4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void Store(double* p, const V4d& v) {
    std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline void FftBody(std::complex<double>* a, std::size_t n,
                                           const std::complex<double>* w) {
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // The butterflies on the parts as plain doubles (a complex number is an array of its two
    // parts), the product written out: std::complex's operator* checks for infinities and NaNs
    // in a library call, and complex values pass through the stack in halves and are read back
    // whole, which stalls every butterfly.
    double* parts = reinterpret_cast<double*>(a);
    const double* twiddle = reinterpret_cast<const double*>(w);
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t stride = n / len;
        const std::size_t half = len / 2;
        for (std::size_t i = 0; i < n; i += len) {
            std::size_t k = 0;
            // Two butterflies side by side, each part by the same operations as one alone:
            // v = (yr wr - yi wi, yi wr + yr wi), the sum's order of no matter.
            for (; k + 2 <= half; k += 2) {
                double* x = parts + 2 * (i + k);
                double* y = parts + 2 * (i + k + half);
                V2d w0, w1;
                std::memcpy(&w0, twiddle + 2 * k * stride, sizeof w0);
                std::memcpy(&w1, twiddle + 2 * (k + 1) * stride, sizeof w1);
                const V4d wr = {w0[0], w0[0], w1[0], w1[0]};
                const V4d wi = {w0[1], w0[1], w1[1], w1[1]};
                const V4d yv = Load(y);
                const V4d swapped = __builtin_shufflevector(yv, yv, 1, 0, 3, 2);
                const V4d p = yv * wr, q = swapped * wi;
                const V4d v = __builtin_shufflevector(p - q, p + q, 0, 5, 2, 7);
                const V4d u = Load(x);
                Store(x, u + v);
                Store(y, u - v);
            }
            for (; k < half; ++k) {
                double* x = parts + 2 * (i + k);
                double* y = parts + 2 * (i + k + half);
                const double wr = twiddle[2 * k * stride], wi = twiddle[2 * k * stride + 1];
                const double vr = y[0] * wr - y[1] * wi, vi = y[0] * wi + y[1] * wr;
                const double ur = x[0], ui = x[1];
                x[0] = ur + vr;
                x[1] = ui + vi;
                y[0] = ur - vr;
                y[1] = ui - vi;
            }
        }
    }
}
constexpr auto FftKernel = Kernel<FftBody>::Run;

}  // namespace

void Fft(std::complex<double>* a, std::size_t n, const std::complex<double>* w) {
    FftKernel(a, n, w);
}

}  // namespace nimbrel::robust
