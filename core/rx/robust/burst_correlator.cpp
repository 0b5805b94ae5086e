// SPDX-License-Identifier: GPL-3.0-or-later
// Burst correlator; see burst_correlator.h.
//
// Each bin keeps a running window sum of the sample times its oscillator: the newest product is
// added and the oldest taken out, and every 1024 samples the sums are formed afresh from the
// stored products and the oscillators renormalised, so rounding never builds up.
#include "core/rx/robust/burst_correlator.h"

#include <cmath>

#include "core/tx/synthesiser.h"

namespace nimbrel::robust {

namespace {
constexpr std::int64_t RefreshEvery = 1024;
}  // namespace

double BinStep(int bin) {
    return SyncStep + (bin - CentreBin) * BinSpacingHz * TwoPi / SampleRate;
}

void ResetBurstCorrelator(BurstCorrelator& bc) {
    bc = BurstCorrelator{};
    for (int k = 0; k < BurstBins; ++k)
        bc.oscRe[k] = 1.0;
}

namespace {

void Refresh(BurstCorrelator& bc) {
    for (int k = 0; k < BurstBins; ++k) {
        if (!bc.current[k])
            continue;
        double re = 0.0, im = 0.0;
        for (int i = 0; i < BurstLength; ++i) {
            re += bc.prodRe[i][k];
            im += bc.prodIm[i][k];
        }
        bc.sumRe[k] = re;
        bc.sumIm[k] = im;
        const double m = bc.oscRe[k] * bc.oscRe[k] + bc.oscIm[k] * bc.oscIm[k];
        const double g = 1.5 - 0.5 * m;
        bc.oscRe[k] *= g;
        bc.oscIm[k] *= g;
    }
}

// Bin k as if it had been updated all along: sample m of the window was multiplied by
// e^{-j w_k (m + 1)}, and the oscillator stands at e^{-j w_k n} after n samples.
void Rebuild(BurstCorrelator& bc, const SampleRing<std::int8_t>& raw, int k) {
    const double w = BinStep(k);
    const auto phase = [&](std::int64_t m) { return std::fmod(w * static_cast<double>(m), TwoPi); };
    const std::int64_t first = bc.samples - BurstLength;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < BurstLength; ++i) {
        const std::int64_t m = first + i;
        const int slot = (bc.position + i) % BurstLength;
        const double v = m >= 0 ? raw[m] : 0;
        const double a = phase(m + 1);
        const float nr = static_cast<float>(v * std::cos(a));
        const float ni = static_cast<float>(-v * std::sin(a));
        bc.prodRe[slot][k] = nr;
        bc.prodIm[slot][k] = ni;
        re += nr;
        im += ni;
    }
    bc.sumRe[k] = re;
    bc.sumIm[k] = im;
    bc.oscRe[k] = std::cos(phase(bc.samples));
    bc.oscIm[k] = -std::sin(phase(bc.samples));
    bc.current[k] = true;
}

}  // namespace

void CorrelateBursts(BurstCorrelator& bc, const SampleRing<std::int8_t>& raw, const std::int8_t* x,
                     std::size_t count, int lo, int hi, BurstScore* out) {
    for (int k = 0; k < BurstBins; ++k) {
        if (k < lo || k > hi)
            bc.current[k] = false;
        else if (!bc.current[k])
            Rebuild(bc, raw, k);
    }
    static const auto rotation = [] {
        std::array<std::array<double, 2>, BurstBins> r{};
        for (int k = 0; k < BurstBins; ++k)
            r[k] = {std::cos(BinStep(k)), -std::sin(BinStep(k))};
        return r;
    }();
    for (std::size_t i = 0; i < count; ++i) {
        const int s = x[i];
        const int p = bc.position;
        auto& pr = bc.prodRe[p];
        auto& pi = bc.prodIm[p];
        for (int k = lo; k <= hi; ++k) {
            const double re = bc.oscRe[k] * rotation[k][0] - bc.oscIm[k] * rotation[k][1];
            const double im = bc.oscRe[k] * rotation[k][1] + bc.oscIm[k] * rotation[k][0];
            bc.oscRe[k] = re;
            bc.oscIm[k] = im;
            const float nr = static_cast<float>(s * re);
            const float ni = static_cast<float>(s * im);
            bc.sumRe[k] += double{nr} - double{pr[k]};
            bc.sumIm[k] += double{ni} - double{pi[k]};
            pr[k] = nr;
            pi[k] = ni;
        }
        bc.energy += s * s - bc.square[p];
        bc.square[p] = s * s;
        bc.position = p + 1 == BurstLength ? 0 : p + 1;
        if (++bc.samples % RefreshEvery == 0)
            Refresh(bc);

        double best = 0.0;
        int bestBin = lo;
        for (int k = lo; k <= hi; ++k) {
            const double m = bc.sumRe[k] * bc.sumRe[k] + bc.sumIm[k] * bc.sumIm[k];
            if (m > best) {
                best = m;
                bestBin = k;
            }
        }
        // A pure tone of peak A over the window gives |sum|^2 = (N A / 2)^2 and energy N A^2 / 2.
        const double norm = 0.5 * BurstLength * static_cast<double>(bc.energy);
        out[i].score = norm > 0.0 ? static_cast<float>(best / norm) : 0.0f;
        out[i].bin = static_cast<std::int8_t>(bestBin);
    }
}

}  // namespace nimbrel::robust
