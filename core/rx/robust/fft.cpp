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
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t stride = n / len;
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = Times(a[i + k + len / 2], w[k * stride]);
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

}  // namespace nimbrel::robust
