// SPDX-License-Identifier: GPL-3.0-or-later
// Spectrum of the received sound; see spectrum.h.
#include "core/rx/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nimbrel {

namespace {
constexpr double SampleRateHz = 11025.0;
// A tone of amplitude 100 under a Hann window gives a peak bin of magnitude 100 * N / 4.
constexpr double FullScale = 100.0 * SpectrumSize / 4.0;
constexpr float Floor = -120.0f;
}  // namespace

double SpectrumBinHz(int bin) {
    return bin * SampleRateHz / SpectrumSize;
}

// The FFTW plan with its buffers, made once: planning is slow and not thread-safe, so each
// Spectrum plans in its constructor on its owner's thread.
struct Spectrum::Plan {
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
};

Spectrum::Spectrum()
    : history_(SpectrumSize, 0.0f),
      window_(SpectrumSize),
      decibels_(SpectrumBins, Floor),
      plan_(new Plan) {
    for (int i = 0; i < SpectrumSize; ++i)
        window_[i] =
            static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / SpectrumSize));
    plan_->in = fftwf_alloc_real(SpectrumSize);
    plan_->out = fftwf_alloc_complex(SpectrumBins);
    plan_->plan = fftwf_plan_dft_r2c_1d(SpectrumSize, plan_->in, plan_->out, FFTW_ESTIMATE);
}

Spectrum::~Spectrum() {
    fftwf_destroy_plan(plan_->plan);
    fftwf_free(plan_->out);
    fftwf_free(plan_->in);
    delete plan_;
}

void Spectrum::Process(const std::uint8_t* bytes, std::size_t count, const Row& row) {
    for (std::size_t k = 0; k < count; ++k) {
        history_[next_] = static_cast<float>(bytes[k]) - 128.0f;
        next_ = (next_ + 1) % SpectrumSize;
        filled_ = std::min<std::size_t>(filled_ + 1, SpectrumSize);
        if (++sinceLast_ < static_cast<std::size_t>(SpectrumHop) || filled_ < SpectrumSize)
            continue;
        sinceLast_ = 0;
        // next_ is now the oldest sample.
        for (int i = 0; i < SpectrumSize; ++i)
            plan_->in[i] = history_[(next_ + i) % SpectrumSize] * window_[i];
        fftwf_execute(plan_->plan);
        for (int b = 0; b < SpectrumBins; ++b) {
            const double re = plan_->out[b][0], im = plan_->out[b][1];
            const double power = (re * re + im * im) / (FullScale * FullScale);
            decibels_[b] =
                power > 0 ? std::max(Floor, static_cast<float>(10 * std::log10(power))) : Floor;
        }
        if (row)
            row(decibels_);
    }
}

}  // namespace nimbrel
