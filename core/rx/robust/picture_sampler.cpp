// SPDX-License-Identifier: GPL-3.0-or-later
// Picture sampler; see picture_sampler.h.
#include "core/rx/robust/picture_sampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "core/rx/robust/front_end.h"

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
constexpr std::size_t BankSize = 6;
// The filters, from the strongest signal's, whose columns beside the pulses are taken back.
constexpr int EdgeCorrectedFilters = 3;

const std::array<BankEntry, BankSize>& Bank() {
    static const std::array<BankEntry, BankSize> bank = {{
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

namespace {

// Grey as read = gain * grey as sent + offset, column by column, for one filter.
struct EdgeModel {
    std::array<double, ColumnsPerLine> gain{}, offset{};
};

void SampleRows(const SampleRing<float>& step, const LineFit& fit, double tuning, int lines,
                const PictureFilter& filter, GreyFrame& grey);

// What the line sync pulses do to each column: two clean frames of one flat grey each, through
// the front end and the sampler.
EdgeModel MeasureEdges(const PictureFilter& filter) {
    constexpr std::array<int, 2> Levels = {40, 215};
    std::array<std::array<double, ColumnsPerLine>, 2> read{};
    for (std::size_t l = 0; l < Levels.size(); ++l) {
        TxFrameStore store;
        for (auto& b : store.bytes)
            b.store(static_cast<std::uint8_t>(Levels[l]), std::memory_order_relaxed);
        const std::atomic<int> testPicture{0};
        const TxSource source{&store, &testPicture};
        Synthesiser synth;
        std::vector<std::uint8_t> bytes(2 * SamplesPerFrame);
        ComposeFrame(synth, source, bytes.data());
        ComposeFrame(synth, source, bytes.data() + SamplesPerFrame);
        FrontEnd front;
        std::vector<std::int8_t> signal(bytes.size());
        std::vector<float> steps(bytes.size()), narrow(bytes.size());
        FrontEndBlock(front, bytes.data(), bytes.size(), signal.data(), steps.data(),
                      narrow.data());
        auto ring = std::make_unique<SampleRing<float>>();
        for (std::size_t n = 0; n < steps.size(); ++n)
            (*ring)[static_cast<std::int64_t>(n)] = steps[n];
        LineFit fit;
        fit.frameStart = SamplesPerFrame;
        fit.linePeriod = SamplesPerLine;
        GreyFrame grey{};
        SampleRows(*ring, fit, 0.0, PictureLinesPerFrame, filter, grey);
        constexpr int FirstRow = 10, LastRow = 50;
        for (int c = 0; c < ColumnsPerLine; ++c) {
            double sum = 0.0;
            for (int r = FirstRow; r < LastRow; ++r)
                sum += grey[static_cast<std::size_t>(r * ColumnsPerLine + c)];
            read[l][static_cast<std::size_t>(c)] = sum / (LastRow - FirstRow);
        }
    }
    EdgeModel m;
    for (std::size_t c = 0; c < ColumnsPerLine; ++c) {
        m.gain[c] = (read[1][c] - read[0][c]) / (Levels[1] - Levels[0]);
        m.offset[c] = read[0][c] - m.gain[c] * Levels[0];
    }
    return m;
}

const EdgeModel& Edges(int index) {
    static const auto models = [] {
        std::array<EdgeModel, BankSize> m{};
        for (std::size_t i = 0; i < static_cast<std::size_t>(EdgeCorrectedFilters); ++i)
            m[i] = MeasureEdges(Bank()[i].filter);
        return m;
    }();
    return models[static_cast<std::size_t>(index)];
}

}  // namespace

const PictureFilter& PictureFilterAt(int index) {
    const auto& bank = Bank();
    return bank[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(bank.size()) - 1))]
        .filter;
}

namespace {

void SampleRows(const SampleRing<float>& step, const LineFit& fit, double tuning, int lines,
                const PictureFilter& filter, GreyFrame& grey) {
    const double scale = fit.linePeriod / SamplesPerLine;
    // The filter's taps that are not 0 (the sharpening ones have three).
    int reach = PictureFilterReach;
    while (reach > 0 && filter[PictureFilterReach + reach] == 0.0)
        --reach;
    for (int r = 0; r < lines && r < PictureLinesPerFrame; ++r) {
        const double start = LineStart(fit, r + 1) + PictureDelay;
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

}  // namespace

void SamplePicture(const SampleRing<float>& step, const LineFit& fit, double tuning, int lines,
                   int filter, GreyFrame& grey) {
    filter = std::clamp(filter, 0, static_cast<int>(Bank().size()) - 1);
    SampleRows(step, fit, tuning, lines, PictureFilterAt(filter), grey);
    // Only the columns that the pulses reach are taken back, and only on a strong signal: the
    // correction scales a column's noise up with its grey, and on a weak one the smoothing
    // filters spread the pulses so far that it would cost more than the pulses do.
    if (filter >= EdgeCorrectedFilters)
        return;
    const EdgeModel& edges = Edges(filter);
    for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
        const auto k = static_cast<std::size_t>(c);
        if (std::abs(edges.gain[k] - 1.0) < 0.01 && std::abs(edges.offset[k]) < 0.5)
            continue;
        const double gain = std::max(edges.gain[k], 0.25);
        for (int r = 0; r < lines && r < PictureLinesPerFrame; ++r) {
            float& v = grey[static_cast<std::size_t>(r * ColumnsPerLine + c)];
            v = static_cast<float>((v - edges.offset[k]) / gain);
        }
    }
}

}  // namespace nimbrel::robust
