// SPDX-License-Identifier: GPL-3.0-or-later
// Burst correlator; see burst_correlator.h.
//
// Each bin keeps a running window sum of the sample times its oscillator: the newest product is
// added and the oldest taken out, and every 1024 samples the sums are formed afresh from the
// stored products and the oscillators renormalised, so rounding never builds up.
#include "core/rx/robust/burst_correlator.h"

#include <algorithm>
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
    // Every lane's sums side by side, each in the products' order (one sum's additions wait for
    // each other; the lanes' do not); only the current bins' are kept.
    using V4d = double __attribute__((vector_size(32)));
    using V4f = float __attribute__((vector_size(16)));
    constexpr int Groups = BurstLanes / 4;
    V4d re[Groups] = {}, im[Groups] = {};
    for (int i = 0; i < BurstLength; ++i) {
        for (int g = 0; g < Groups; ++g) {
            V4f r, m;
            std::memcpy(&r, bc.prodRe[i].data() + 4 * g, sizeof r);
            std::memcpy(&m, bc.prodIm[i].data() + 4 * g, sizeof m);
            re[g] += __builtin_convertvector(r, V4d);
            im[g] += __builtin_convertvector(m, V4d);
        }
    }
    for (int k = 0; k < BurstBins; ++k) {
        if (!bc.current[k])
            continue;
        bc.sumRe[k] = re[k / 4][k % 4];
        bc.sumIm[k] = im[k / 4][k % 4];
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
[[gnu::always_inline]] inline V Load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V, class T>
[[gnu::always_inline]] inline void Store(T* p, const V& v) {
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

// The correlation over count samples, bins lo..hi in Groups groups of four. The oscillators
// and window sums stay in registers from sample to sample (in memory, every sample would wait
// for the last one's stores); a group that starts at lo also moves the bins after hi, which
// are not current and are rebuilt before they are read. Each sample's powers and energy go
// into out, for its score when it is asked for.
template <int Groups>
[[gnu::always_inline]] inline void CorrelateBody(BurstCorrelator& bc, const Rotation& rotation,
                                                 const std::int8_t* x, std::size_t count, int lo,
                                                 BurstPowers& out) {
    V4d oscRe[Groups], oscIm[Groups], sumRe[Groups], sumIm[Groups];
    const auto fetch = [&] {
        for (int g = 0; g < Groups; ++g) {
            oscRe[g] = Load<V4d>(bc.oscRe.data() + lo + 4 * g);
            oscIm[g] = Load<V4d>(bc.oscIm.data() + lo + 4 * g);
            sumRe[g] = Load<V4d>(bc.sumRe.data() + lo + 4 * g);
            sumIm[g] = Load<V4d>(bc.sumIm.data() + lo + 4 * g);
        }
    };
    const auto keep = [&] {
        for (int g = 0; g < Groups; ++g) {
            Store(bc.oscRe.data() + lo + 4 * g, oscRe[g]);
            Store(bc.oscIm.data() + lo + 4 * g, oscIm[g]);
            Store(bc.sumRe.data() + lo + 4 * g, sumRe[g]);
            Store(bc.sumIm.data() + lo + 4 * g, sumIm[g]);
        }
    };
    fetch();
    int position = bc.position;
    std::int64_t energy = bc.energy, samples = bc.samples;
    for (std::size_t i = 0; i < count; ++i) {
        const int s = x[i];
        const int p = position;
        float* pr = bc.prodRe[p].data() + lo;
        float* pi = bc.prodIm[p].data() + lo;
        const double v = s;
        for (int g = 0; g < Groups; ++g) {
            const V4d rotRe = Load<V4d>(rotation.re.data() + lo + 4 * g);
            const V4d rotIm = Load<V4d>(rotation.im.data() + lo + 4 * g);
            const V4d re = oscRe[g] * rotRe - oscIm[g] * rotIm;
            const V4d im = oscRe[g] * rotIm + oscIm[g] * rotRe;
            oscRe[g] = re;
            oscIm[g] = im;
            const V4f nr = __builtin_convertvector(v * re, V4f);
            const V4f ni = __builtin_convertvector(v * im, V4f);
            const V4d oldRe = __builtin_convertvector(Load<V4f>(pr + 4 * g), V4d);
            const V4d oldIm = __builtin_convertvector(Load<V4f>(pi + 4 * g), V4d);
            sumRe[g] += __builtin_convertvector(nr, V4d) - oldRe;
            sumIm[g] += __builtin_convertvector(ni, V4d) - oldIm;
            Store(pr + 4 * g, nr);
            Store(pi + 4 * g, ni);
        }
        energy += s * s - bc.square[p];
        bc.square[p] = s * s;
        position = p + 1 == BurstLength ? 0 : p + 1;
        if (++samples % RefreshEvery == 0) {
            keep();
            Refresh(bc);
            fetch();
        }
        for (int g = 0; g < Groups; ++g)
            Store(out.power.data() + (i * Groups + g) * 4,
                  sumRe[g] * sumRe[g] + sumIm[g] * sumIm[g]);
        // A pure tone of peak A over the window gives |sum|^2 = (N A / 2)^2 and energy
        // N A^2 / 2.
        out.norm[i] = 0.5 * BurstLength * static_cast<double>(energy);
    }
    keep();
    bc.position = position;
    bc.energy = energy;
    bc.samples = samples;
}
constexpr auto Correlate1 = Kernel<CorrelateBody<1>>::Run;
constexpr auto Correlate2 = Kernel<CorrelateBody<2>>::Run;
constexpr auto Correlate3 = Kernel<CorrelateBody<3>>::Run;
static_assert(BurstBins <= 12, "three groups of four hold every bin");

}  // namespace

void CorrelateBursts(BurstCorrelator& bc, const SampleRing<std::int8_t>& raw, const std::int8_t* x,
                     std::size_t count, int lo, int hi, BurstPowers& out) {
    for (int k = 0; k < BurstBins; ++k) {
        if (k < lo || k > hi)
            bc.current[k] = false;
        else if (!bc.current[k])
            Rebuild(bc, raw, k);
    }
    static const Rotation rotation;
    const int groups = hi >= lo ? (hi - lo) / 4 + 1 : 1;
    out.lo = lo;
    out.hi = hi;
    out.groups = groups;
    if (groups == 1)
        Correlate1(bc, rotation, x, count, lo, out);
    else if (groups == 2)
        Correlate2(bc, rotation, x, count, lo, out);
    else
        Correlate3(bc, rotation, x, count, lo, out);
}

BurstScore ScoreAt(const BurstPowers& powers, std::size_t i) {
    // The first of the highest powers, as the bins are taken in order (lo where none is above 0).
    const double* power = powers.power.data() + i * 4 * static_cast<std::size_t>(powers.groups);
    double top = 0.0;
    int bin = powers.lo;
    for (int k = powers.lo; k <= powers.hi; ++k) {
        if (power[k - powers.lo] > top) {
            top = power[k - powers.lo];
            bin = k;
        }
    }
    const double norm = powers.norm[i];
    return BurstScore{static_cast<float>(norm > 0.0 ? top / norm : 0.0),
                      static_cast<std::int8_t>(bin)};
}

}  // namespace nimbrel::robust
