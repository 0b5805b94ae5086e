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
using V4l = long long __attribute__((vector_size(32)));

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
// are not current and are rebuilt before they are read.
template <int Groups>
[[gnu::always_inline]] inline void CorrelateBody(BurstCorrelator& bc, const Rotation& rotation,
                                                 const std::int8_t* x, std::size_t count, int lo,
                                                 int hi, BurstScore* out) {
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
    // Each sample's bins' powers and the window's energy, for choosing the best bin and scoring
    // it after the pass: so the choice's unpredictable branches and the score's division stay
    // out of the sample-to-sample loop, and the divisions run four at a time.
    constexpr std::size_t Pass = 128;
    V4d power[Pass][Groups];
    // The lanes of bins lo..hi, whose powers take part in the choice.
    V4l inRange[Groups];
    for (int g = 0; g < Groups; ++g)
        for (int lane = 0; lane < 4; ++lane)
            inRange[g][lane] = lo + 4 * g + lane <= hi ? -1 : 0;
    alignas(32) double norm[Pass];
    alignas(32) double best[Pass];
    while (count > 0) {
        const std::size_t n = count < Pass ? count : Pass;
        for (std::size_t i = 0; i < n; ++i) {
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
                power[i][g] = sumRe[g] * sumRe[g] + sumIm[g] * sumIm[g];
            // A pure tone of peak A over the window gives |sum|^2 = (N A / 2)^2 and energy
            // N A^2 / 2.
            norm[i] = 0.5 * BurstLength * static_cast<double>(energy);
        }
        // The first of the highest powers, as the bins are taken in order: the highest, and
        // the first bin that has it (lo where none is above 0). Without a branch on the powers,
        // whose comparisons are a coin toss on noise.
        for (std::size_t i = 0; i < n; ++i) {
            V4d m[Groups];
            for (int g = 0; g < Groups; ++g)
                m[g] = (V4d)((V4l)power[i][g] & inRange[g]);
            V4d highest = m[0];
            for (int g = 1; g < Groups; ++g)
                highest = highest < m[g] ? m[g] : highest;
            const double top = std::max(std::max(highest[0], highest[1]),
                                        std::max(highest[2], highest[3]));
            unsigned at = 0;
            for (int g = 0; g < Groups; ++g) {
                const V4l equal = m[g] == top;
                for (int lane = 0; lane < 4; ++lane)
                    at |= static_cast<unsigned>(equal[lane] & 1) << (4 * g + lane);
            }
            best[i] = top;
            const int first = lo + __builtin_ctz(at | (1u << (4 * Groups)));
            out[i].bin = static_cast<std::int8_t>(top > 0.0 ? first : lo);
        }
        for (std::size_t i = n; i % 4 != 0; ++i)
            norm[i] = best[i] = 0.0;
        for (std::size_t i = 0; i < n; i += 4) {
            const V4d d = Load<V4d>(norm + i);
            const auto positive = d > 0.0;
            const V4d score = positive ? Load<V4d>(best + i) / (positive ? d : 1.0) : 0.0;
            const std::size_t lanes = n - i < 4 ? n - i : 4;
            for (std::size_t l = 0; l < lanes; ++l)
                out[i + l].score = static_cast<float>(score[l]);
        }
        x += n;
        out += n;
        count -= n;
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
                     std::size_t count, int lo, int hi, BurstScore* out) {
    for (int k = 0; k < BurstBins; ++k) {
        if (k < lo || k > hi)
            bc.current[k] = false;
        else if (!bc.current[k])
            Rebuild(bc, raw, k);
    }
    static const Rotation rotation;
    const int groups = hi >= lo ? (hi - lo) / 4 + 1 : 1;
    if (groups == 1)
        Correlate1(bc, rotation, x, count, lo, hi, out);
    else if (groups == 2)
        Correlate2(bc, rotation, x, count, lo, hi, out);
    else
        Correlate3(bc, rotation, x, count, lo, hi, out);
}

}  // namespace nimbrel::robust
