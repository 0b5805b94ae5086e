// SPDX-License-Identifier: GPL-3.0-or-later
// Windowed-sinc filter design; see windowed_sinc.h.
#include "core/rx/robust/windowed_sinc.h"

#include <cmath>
#include <numbers>

namespace nimbrel::robust {

double BlackmanWindow(double u) {
    constexpr double Pi = std::numbers::pi;
    return 0.42 - 0.5 * std::cos(2 * Pi * u) + 0.08 * std::cos(4 * Pi * u);
}

double WindowedSinc(double t, double cutoff, double span) {
    constexpr double Pi = std::numbers::pi;
    if (std::abs(t) >= span / 2)
        return 0.0;
    const double x = 2 * cutoff * t;
    const double sinc = t == 0.0 ? 2 * cutoff : std::sin(Pi * x) / (Pi * t);
    // The Blackman window about its middle, in the even form, so that taps at +t and -t are
    // the same to the last bit: BlackmanWindow(t / span + 0.5).
    const double w = 2 * Pi * t / span;
    return sinc * (0.42 + 0.5 * std::cos(w) + 0.08 * std::cos(2 * w));
}

std::vector<double> LowPassTaps(int count, double cutoff, double centre, double span) {
    std::vector<double> taps(static_cast<std::size_t>(count > 0 ? count : 0));
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        taps[static_cast<std::size_t>(i)] = WindowedSinc(i - centre, cutoff, span);
        sum += taps[static_cast<std::size_t>(i)];
    }
    if (sum != 0.0)
        for (double& w : taps)
            w /= sum;
    return taps;
}

std::vector<double> BandPassTaps(int count, double low, double high) {
    const double centre = (count - 1) / 2.0;
    const double span = count - 1;
    std::vector<double> taps(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        taps[static_cast<std::size_t>(i)] =
            WindowedSinc(i - centre, high, span) - WindowedSinc(i - centre, low, span);
    // Gain at the band's middle frequency, to scale it to 1.
    constexpr double Pi = std::numbers::pi;
    const double middle = (low + high) / 2;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < count; ++i) {
        re += taps[static_cast<std::size_t>(i)] * std::cos(2 * Pi * middle * i);
        im += taps[static_cast<std::size_t>(i)] * std::sin(2 * Pi * middle * i);
    }
    const double gain = std::hypot(re, im);
    if (gain > 0.0)
        for (double& w : taps)
            w /= gain;
    return taps;
}

}  // namespace nimbrel::robust
