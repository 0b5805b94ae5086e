// SPDX-License-Identifier: GPL-3.0-or-later
// FFT; see fft.h.
#include "core/rx/robust/fft.h"

#include <utility>

namespace nimbrel::robust {

std::vector<std::complex<double>> FftTwiddles(std::size_t n) {
    constexpr double Pi = 3.14159265358979323846;
    std::vector<std::complex<double>> t(n / 2);
    for (std::size_t k = 0; k < t.size(); ++k)
        t[k] = std::polar(1.0, -2.0 * Pi * static_cast<double>(k) / static_cast<double>(n));
    return t;
}

void Fft(std::complex<double>* a, std::size_t n, const std::complex<double>* w) {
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
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                double* x = parts + 2 * (i + k);
                double* y = parts + 2 * (i + k + len / 2);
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

}  // namespace nimbrel::robust
