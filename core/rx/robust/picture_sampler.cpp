// Picture sampler; see picture_sampler.h.
#include "core/rx/robust/picture_sampler.h"

#include <algorithm>
#include <cmath>

namespace nimbrel::robust {

namespace {

// A sharpening filter: the sample less a share of its neighbours.
constexpr PictureFilter Sharpen(double share) {
    PictureFilter f{};
    f[PictureFilterReach] = 1 + 2 * share;
    f[PictureFilterReach - 1] = -share;
    f[PictureFilterReach + 1] = -share;
    return f;
}

// A Gaussian of standard deviation sigma samples, cut at the reach.
PictureFilter Smooth(double sigma) {
    PictureFilter f{};
    double sum = 0.0;
    for (int k = -PictureFilterReach; k <= PictureFilterReach; ++k) {
        f[k + PictureFilterReach] = std::exp(-0.5 * k * k / (sigma * sigma));
        sum += f[k + PictureFilterReach];
    }
    for (double& w : f)
        w /= sum;
    return f;
}

struct BankEntry {
    double fromSnrDb;  // the lowest ratio at which this filter gives the best picture
    PictureFilter filter;
};

// Measured on the channel simulator (the test pictures; white noise and noise in the SSB
// passband), from the strongest signal down, against the signal-to-noise ratio of the noise
// the picture is read with.
const std::array<BankEntry, 6>& Bank() {
    static const std::array<BankEntry, 6> bank = {{
        {24.0, Sharpen(0.6)},
        {21.5, Sharpen(0.3)},
        {20.0, Smooth(1.0)},
        {18.5, Smooth(1.8)},
        {17.0, Smooth(2.4)},
        {-100.0, Smooth(3.0)},
    }};
    return bank;
}

}  // namespace

int PictureFilterForSnr(double snrDb, int current) {
    const auto& bank = Bank();
    for (int i = 0; i < static_cast<int>(bank.size()); ++i) {
        // Keep the current filter unless the ratio is a decibel clear of its range.
        const double margin = current < 0 ? 0.0 : i == current ? -1.0 : i < current ? 1.0 : 0.0;
        if (snrDb >= bank[static_cast<std::size_t>(i)].fromSnrDb + margin)
            return i;
    }
    return static_cast<int>(bank.size()) - 1;
}

const PictureFilter& PictureFilterAt(int index) {
    const auto& bank = Bank();
    return bank[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(bank.size()) - 1))]
        .filter;
}

void SamplePicture(const SampleRing<float>& step, double delay, const LineFit& fit, double tuning,
                   int lines, const PictureFilter& filter, GreyFrame& grey) {
    const double scale = fit.linePeriod / SamplesPerLine;
    // The filter's taps that are not 0 (the sharpening ones have three).
    int reach = PictureFilterReach;
    while (reach > 0 && filter[PictureFilterReach + reach] == 0.0)
        --reach;
    for (int r = 0; r < lines && r < PictureLinesPerFrame; ++r) {
        const double start = LineStart(fit, r + 1) + delay;
        float* row = grey.data() + r * ColumnsPerLine;
        for (int c = 0; c < FirstPictureColumn; ++c)
            row[c] = 0.0f;
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
            const int a = TxColumnGrid.firstSample[c];
            const int b = TxColumnGrid.firstSample[c + 1];
            double sum = 0.0;
            for (int i = a; i < b; ++i) {
                const double at = start + i * scale;
                for (int k = -reach; k <= reach; ++k)
                    sum += filter[PictureFilterReach + k] * step.At(at + k);
            }
            row[c] = static_cast<float>(GreyOfStep(sum / (b - a) - tuning));
        }
    }
}

}  // namespace nimbrel::robust
