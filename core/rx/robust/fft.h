// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver: a plain in-place radix-2 FFT for the stages that look at the input's
// spectrum now and then (the carrier notch's search, the band edge). Its twiddle factors are
// made once per size by the caller, so nothing is shared between receivers.
//
// Part of the signal core (nimbrel_core).
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace nimbrel::robust {

// The twiddle factors of an n-point FFT: e^(-2 pi i k / n) for k < n / 2.
std::vector<std::complex<double>> FftTwiddles(std::size_t n);

// In-place FFT of n points (a power of two) with FftTwiddles(n).
void Fft(std::complex<double>* a, std::size_t n, const std::complex<double>* twiddles);

}  // namespace nimbrel::robust
