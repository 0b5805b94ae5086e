// SPDX-License-Identifier: GPL-3.0-or-later
// Burst correlator; see burst_correlator.h.
//
// Each bin keeps a running window sum of the sample times its oscillator: the newest product is
// added and the oldest taken out, and every 1024 samples the sums are formed afresh from the
// stored products and the oscillators renormalised, so rounding never builds up.
#include "core/rx/robust/burst_correlator.h"

#include <cmath>
#include <cstring>

#include "core/simd_dispatch.h"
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

namespace {

// The vector helpers are inlined, so how vectors are passed between functions never matters.
#pragma GCC diagnostic ignored "-Wpsabi"
using V4d = double __attribute__((vector_size(32)));
using V4f = float __attribute__((vector_size(16)));

template <class V, class T>
inline V Load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V, class T>
inline void Store(T* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// Each bin's tone, one step of its oscillator: cos w_k and -sin w_k, for every lane.
struct Rotation {
    std::array<double, BurstLanes> re{}, im{};
    Rotation() {
        for (int k = 0; k < BurstLanes; ++k) {
            re[k] = std::cos(BinStep(k));
            im[k] = -std::sin(BinStep(k));
        }
    }
};

// The correlation over count samples, bins lo..hi four at a time: a group that starts at lo
// also moves the bins after hi, which are not current and are rebuilt before they are read.
[[gnu::always_inline]] inline void CorrelateBody(BurstCorrelator& bc, const Rotation& rotation,
                                                 const std::int8_t* x, std::size_t count, int lo,
                                                 int hi, BurstScore* out) {
    for (std::size_t i = 0; i < count; ++i) {
        const int s = x[i];
        const int p = bc.position;
        float* pr = bc.prodRe[p].data();
        float* pi = bc.prodIm[p].data();
        for (int k = lo; k <= hi; k += 4) {
            const V4d oscRe = Load<V4d>(bc.oscRe.data() + k);
            const V4d oscIm = Load<V4d>(bc.oscIm.data() + k);
            const V4d rotRe = Load<V4d>(rotation.re.data() + k);
            const V4d rotIm = Load<V4d>(rotation.im.data() + k);
            const V4d re = oscRe * rotRe - oscIm * rotIm;
            const V4d im = oscRe * rotIm + oscIm * rotRe;
            Store(bc.oscRe.data() + k, re);
            Store(bc.oscIm.data() + k, im);
            const double v = s;
            const V4f nr = __builtin_convertvector(v * re, V4f);
            const V4f ni = __builtin_convertvector(v * im, V4f);
            const V4d oldRe = __builtin_convertvector(Load<V4f>(pr + k), V4d);
            const V4d oldIm = __builtin_convertvector(Load<V4f>(pi + k), V4d);
            Store(bc.sumRe.data() + k,
                  Load<V4d>(bc.sumRe.data() + k) + (__builtin_convertvector(nr, V4d) - oldRe));
            Store(bc.sumIm.data() + k,
                  Load<V4d>(bc.sumIm.data() + k) + (__builtin_convertvector(ni, V4d) - oldIm));
            Store(pr + k, nr);
            Store(pi + k, ni);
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
constexpr auto Correlate = Kernel<CorrelateBody>::Run;

}  // namespace

void CorrelateBursts(BurstCorrelator& bc, const SampleRing<std::int8_t>& raw, const std::int8_t* x,
                     std::size_t count, int lo, int hi, BurstScore* out) {
    for (int k = 0; k < BurstBins; ++k) {
        if (k < lo || k > hi)
            bc.current[k] = false;
        else if (!bc.current[k])
            Rebuild(bc, raw, k);
    }
    static const Rotation rotation;
    Correlate(bc, rotation, x, count, lo, hi, out);
}

}  // namespace nimbrel::robust
