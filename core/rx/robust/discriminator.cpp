// SPDX-License-Identifier: GPL-3.0-or-later
// Discriminator; see discriminator.h.
#include "core/rx/robust/discriminator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/rx/robust/windowed_sinc.h"
#include "core/simd_dispatch.h"
#include "core/tx/synthesiser.h"

namespace nimbrel::robust {

namespace {

constexpr double MixerHz = 1740.0;
const double MixerStep = TwoPi * MixerHz / SampleRate;
// 1740 / 11025 = 348 / 2205: the mixer's samples repeat every 2205 samples, so they are a table.
constexpr std::size_t MixerPeriod = 2205;

struct MixerTable {
    std::array<float, MixerPeriod> re{}, im{};
    MixerTable() {
        for (std::size_t n = 0; n < MixerPeriod; ++n) {
            const double a = TwoPi * static_cast<double>((348 * n) % MixerPeriod) / MixerPeriod;
            re[n] = static_cast<float>(std::cos(a));
            im[n] = static_cast<float>(-std::sin(a));
        }
    }
};
constexpr std::size_t Chunk = 512;
constexpr int Taps = DiscriminatorTaps;
constexpr double MeanWeight = 1.0 / 512;

constexpr double CutoffHz = 1000.0;

// The baseband filter: a windowed-sinc low-pass, gain 1 at 0 Hz.
const std::array<float, Taps>& Filter() {
    static const std::array<float, Taps> taps = [] {
        const std::vector<double> t =
            LowPassTaps(Taps, CutoffHz / SampleRate, (Taps - 1) / 2.0, Taps - 1);
        std::array<float, Taps> f{};
        for (int i = 0; i < Taps; ++i)
            f[static_cast<std::size_t>(i)] = static_cast<float>(t[static_cast<std::size_t>(i)]);
        return f;
    }();
    return taps;
}

// The vector helpers are inlined, so how vectors are passed between functions never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

// Eight samples side by side: one AVX2 vector, or two of the baseline's.
using V8f = float __attribute__((vector_size(32)));
using V8i = int __attribute__((vector_size(32)));
using V8c = std::int8_t __attribute__((vector_size(8)));
constexpr std::size_t Lanes = 8;

[[gnu::always_inline]] inline V8f Load(const float* p) {
    V8f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// atan2 of eight pairs to about 1e-5 radians: a polynomial in the ratio of the smaller to the
// larger part, then the octant's turn.
[[gnu::always_inline]] inline V8f Angle8(const V8f& y, const V8f& x) {
    const V8f ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    const V8i yBigger = ay > ax;
    const V8f big = yBigger ? ay : ax;
    const V8f small = yBigger ? ax : ay;
    const V8f t = big > 0 ? small / (big > 0 ? big : 1.0f) : 0.0f;
    const V8f s = t * t;
    V8f a = -0.0040540580f * s + 0.0218612288f;
    a = a * s - 0.0559098861f;
    a = a * s + 0.0964200441f;
    a = a * s - 0.1390853351f;
    a = a * s + 0.1994653599f;
    a = a * s - 0.3332985605f;
    a = a * s * t + t;
    a = yBigger ? 1.57079637f - a : a;
    a = x < 0 ? 3.14159274f - a : a;
    return y < 0 ? -a : a;
}

[[gnu::always_inline]] inline void DiscriminateBody(Discriminator& d, const std::int8_t* x,
                                                    std::size_t count, float* step) {
    static const MixerTable mixer;
    // Room for a partial last group of eight.
    alignas(32) float re[Taps - 1 + Chunk + Lanes] = {}, im[Taps - 1 + Chunk + Lanes] = {};
    while (count > 0) {
        const std::size_t n = count < Chunk ? count : Chunk;
        for (int i = 0; i < Taps - 1; ++i) {
            re[i] = d.historyRe[i];
            im[i] = d.historyIm[i];
        }
        // The mean as the chunks before left it; this chunk's own mean moves it for the next.
        const float mean = static_cast<float>(d.mean);
        int sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += x[i];
        // Mixed eight samples at a time along the mixer's table, up to its end and on from its
        // start.
        std::size_t at = d.mixerIndex;
        for (std::size_t i = 0; i < n;) {
            const std::size_t run = std::min(n - i, MixerPeriod - at);
            std::size_t j = 0;
            for (; j + Lanes <= run; j += Lanes) {
                V8c bytes;
                std::memcpy(&bytes, x + i + j, sizeof bytes);
                const V8f v = __builtin_convertvector(bytes, V8f) - mean;
                const V8f r = v * Load(mixer.re.data() + at + j);
                const V8f m = v * Load(mixer.im.data() + at + j);
                std::memcpy(re + Taps - 1 + i + j, &r, sizeof r);
                std::memcpy(im + Taps - 1 + i + j, &m, sizeof m);
            }
            for (; j < run; ++j) {
                const float v = x[i + j] - mean;
                re[Taps - 1 + i + j] = v * mixer.re[at + j];
                im[Taps - 1 + i + j] = v * mixer.im[at + j];
            }
            i += run;
            at = at + run == MixerPeriod ? 0 : at + run;
        }
        d.mixerIndex = at;
        d.mean += (static_cast<double>(sum) / n - d.mean) * std::min(1.0, n * MeanWeight);

        // The filter across the chunk, one tap at a time, so that the samples run side by side.
        const auto& taps = Filter();
        // fr[0], fi[0] hold the previous chunk's last filtered sample; the filter runs over eight
        // samples at a time, one tap after another.
        alignas(32) float fr[Chunk + Lanes], fi[Chunk + Lanes];
        fr[0] = d.previousRe;
        fi[0] = d.previousIm;
        // Two groups of eight side by side where there are two: each sum waits for its last
        // tap, and the other group's sums fill the wait.
        std::size_t i = 0;
        for (; i + Lanes < n; i += 2 * Lanes) {
            V8f ar = Load(re + i) * taps[0], ai = Load(im + i) * taps[0];
            V8f br = Load(re + i + Lanes) * taps[0], bi = Load(im + i + Lanes) * taps[0];
            for (int k = 1; k < Taps; ++k) {
                ar += Load(re + i + k) * taps[k];
                ai += Load(im + i + k) * taps[k];
                br += Load(re + i + Lanes + k) * taps[k];
                bi += Load(im + i + Lanes + k) * taps[k];
            }
            std::memcpy(fr + 1 + i, &ar, sizeof ar);
            std::memcpy(fi + 1 + i, &ai, sizeof ai);
            std::memcpy(fr + 1 + i + Lanes, &br, sizeof br);
            std::memcpy(fi + 1 + i + Lanes, &bi, sizeof bi);
        }
        for (; i < n; i += Lanes) {
            V8f ar = Load(re + i) * taps[0], ai = Load(im + i) * taps[0];
            for (int k = 1; k < Taps; ++k) {
                ar += Load(re + i + k) * taps[k];
                ai += Load(im + i + k) * taps[k];
            }
            std::memcpy(fr + 1 + i, &ar, sizeof ar);
            std::memcpy(fi + 1 + i, &ai, sizeof ai);
        }
        // z(n) conj(z(n - 1)): its angle is how far the vector turned.
        for (std::size_t i = 0; i < n; i += Lanes) {
            const V8f r1 = Load(fr + 1 + i), i1 = Load(fi + 1 + i);
            const V8f r0 = Load(fr + i), i0 = Load(fi + i);
            const V8f a =
                Angle8(i1 * r0 - r1 * i0, r1 * r0 + i1 * i0) + static_cast<float>(MixerStep);
            alignas(32) float v[Lanes];
            std::memcpy(v, &a, sizeof a);
            std::memcpy(step + i, v, std::min(Lanes, n - i) * sizeof(float));
        }
        const float pr = fr[n], pi = fi[n];
        d.previousRe = pr;
        d.previousIm = pi;
        for (int i = 0; i < Taps - 1; ++i) {
            d.historyRe[i] = re[n + i];
            d.historyIm[i] = im[n + i];
        }
        x += n;
        step += n;
        count -= n;
    }
}
constexpr auto DiscriminateKernel = Kernel<DiscriminateBody>::Run;

}  // namespace

void Discriminate(Discriminator& d, const std::int8_t* x, std::size_t count, float* step) {
    DiscriminateKernel(d, x, count, step);
}

}  // namespace nimbrel::robust
