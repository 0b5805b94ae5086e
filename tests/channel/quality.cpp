// SPDX-License-Identifier: GPL-3.0-or-later
// Receiver picture quality on simulated channels; see quality.h.
#include "tests/channel/quality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "core/rx/demodulator.h"
#include "core/rx/receiver.h"
#include "core/rx/sync.h"
#include "core/tx/synthesiser.h"

namespace nimbrel::channel {

namespace {

// The grey a settled exact receiver (start values of the RX Settings) shows for each sample of
// a sent frame: the tone's settled discriminator value sin(step - oscillator), scaled.
std::array<std::uint8_t, SamplesPerFrame> SettledExactGrey(const TxPicture& sent) {
    const std::vector<double> steps = TransmittedSteps(Transmission::Still(sent, 1));
    const RxSettings settings;
    std::array<std::uint8_t, SamplesPerFrame> grey{};
    for (int n = 0; n < SamplesPerFrame; ++n) {
        const float x = static_cast<float>(std::sin(steps[n] - RxOscillatorStep));
        const float v =
            static_cast<float>(settings.Contrast * static_cast<double>(x) + settings.Brightness);
        grey[n] = GreyLevel(v);
    }
    return grey;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// The transmitted frame a picture delivered after fed samples belongs to: the last frame whose
// end has arrived (a picture comes shortly after its frame's end).
int SentFrame(std::size_t fed, const Channel& channel, int frames) {
    const double length = ReceivedFrameLength(channel);
    const double f = std::round((static_cast<double>(fed) - channel.leadIn) / length) - 1.0;
    return static_cast<int>(std::clamp(f, -1.0, frames - 1.0));
}

constexpr int FirstMeasuredFrame = 4;

// How much better another shift of a robust picture must fit for the picture to be out of place.
constexpr double InPlaceMargin = 0.01;

}  // namespace

// A picture is placed steadily when it lies within one sent column of the picture before: two
// columns of the robust receiver's picture, and for the exact receiver two samples (a sent
// column is 1.65 samples). A finer bound would count the measure's own wobble on smooth
// pictures, whose fit is nearly as good one picture column either way.
constexpr int SteadyWithin = 2;
// The difference of a noisy picture's fits at two shifts, d and e, scatters by about
// sqrt((1 - r^2) * 2 * (1 - a) / n): r the best fit (1 - r^2 the share of the picture that
// is noise or other distortion), a the sent picture's fit to itself moved by d - e, n the
// independent pixels (59 sent rows of 80 columns, the noise of neighbouring columns akin through
// the picture filter: about half of them; fewer where the picture's own errors are akin over
// more of its pixels, as a denoised picture's are: FrameQuality::independentPixels). A picture
// fits its neighbour's place "as well" while it falls short there by no more than
// NoiseDeviations of that.
constexpr double IndependentPixels = 59.0 * 80.0 / 2.0;
// The errors' own likeness from pixel to pixel counts down to this share of them: errors akin
// over more than a few pixels are no longer noise that moves the best fit at random but the
// picture's own distortion, above all the other path's picture of a two-path channel beside
// the one shown, which is what a moved picture looks like. (Counted all the way down, a frame
// 40 sent columns off its neighbour under fading counted as steady: every fading row read
// 98-100%.) A quarter leaves a denoised picture at -3 dB, whose frames stay put, steady.
constexpr double FewestIndependent = 0.25;
constexpr double NoiseDeviations = 3.0;

bool SteadyAfter(const FrameQuality& f, const FrameQuality& before) {
    if (std::abs(f.offset - before.offset) <= SteadyWithin)
        return true;
    if (f.shiftFit.empty())
        return false;
    const float best = *std::max_element(f.shiftFit.begin(), f.shiftFit.end());
    for (int dx = before.offset - SteadyWithin; dx <= before.offset + SteadyWithin; ++dx) {
        const int i = dx + PathShiftColumns;
        if (i < 0 || i >= static_cast<int>(f.shiftFit.size()))
            continue;
        // Noise moves the best fit: the fit there may fall short of the best by what noise
        // gives, the more the noisier the picture and the more the two shifts differ.
        double margin = InPlaceMargin;
        const auto apart = static_cast<std::size_t>(std::abs(dx - f.offset));
        if (apart < f.selfFit.size()) {
            const double unexplained = std::max(0.0, 1.0 - static_cast<double>(best) * best);
            const double differs = std::max(0.0, 2.0 * (1.0 - f.selfFit[apart]));
            const double pixels =
                std::clamp(f.independentPixels, IndependentPixels * FewestIndependent,
                           IndependentPixels);
            margin = std::max(margin, NoiseDeviations * std::sqrt(unexplained * differs / pixels));
        }
        if (f.shiftFit[static_cast<std::size_t>(i)] >= best - margin)
            return true;
    }
    return false;
}

namespace {

void Summarise(Quality& q, int frames, double truePpm) {
    std::vector<double> correlations, biases, clocks;
    int inPlace = 0, steady = 0, neighbours = 0;
    const FrameQuality* before = nullptr;
    for (const FrameQuality& f : q.frames) {
        if (f.sentFrame < FirstMeasuredFrame)
            continue;
        correlations.push_back(f.correlation);
        biases.push_back(f.greyBias);
        if (f.clockMeasured) {
            clocks.push_back(f.clockPpm);
            q.worstClockError = std::max(q.worstClockError, std::abs(f.clockPpm - truePpm));
        }
        inPlace += f.inPlace ? 1 : 0;
        if (before != nullptr) {
            ++neighbours;
            steady += SteadyAfter(f, *before) ? 1 : 0;
        }
        before = &f;
    }
    q.measured = static_cast<int>(correlations.size());
    q.medianCorrelation = Median(correlations);
    q.medianBias = Median(biases);
    q.medianClockPpm = Median(clocks);
    q.clockMeasuredShare =
        q.measured > 0 ? static_cast<double>(clocks.size()) / q.measured : 0.0;
    q.inPlaceShare = q.measured > 0 ? static_cast<double>(inPlace) / q.measured : 0.0;
    q.steadyShare = neighbours > 0 ? static_cast<double>(steady) / neighbours : 1.0;
    q.deliveredShare =
        frames > FirstMeasuredFrame
            ? std::min(1.0, static_cast<double>(q.measured) / (frames - FirstMeasuredFrame))
            : 0.0;
    q.firstPicture = q.frames.empty() ? -1 : q.frames.front().sentFrame;
    if (!q.frames.empty())
        q.last = q.frames.back();
    q.inPlaceFrom = -1;
    for (auto f = q.frames.rbegin(); f != q.frames.rend() && f->inPlace; ++f)
        q.inPlaceFrom = f->sentFrame;
}

// Feeds the samples in blocks small against a frame, so that each picture can be told which
// frame it belongs to.
constexpr std::size_t FeedBlock = 256;

}  // namespace

FrameQuality ExactFrameQuality(const std::uint8_t* rxPicture, const TxPicture& sent) {
    const auto reference = SettledExactGrey(sent);
    FrameQuality best;
    best.correlation = -2.0;
    Fit bestFit;
    // Line position p of row pair R shows frame sample 132 R + p - d for line offset d.
    for (int d = -SamplesPerLine / 2; d < SamplesPerLine / 2; ++d) {
        Fit fit;
        for (int pair = 1; pair < RxRowPairs; ++pair) {
            const std::uint8_t* row = rxPicture + 2 * pair * RxPictureStride;
            for (int p = 0; p < RxVisibleColumns; ++p) {
                const int n = SamplesPerLine * pair + p - d;
                const double ref = n >= 0 && n < SamplesPerFrame ? reference[n] : 0.0;
                fit.Add(row[(RxFirstColumn + p) * 3], ref);
            }
        }
        const double c = fit.Correlation();
        if (c > best.correlation + 1e-12) {
            best.correlation = c;
            best.offset = d - ExactLockedOffset;
            bestFit = fit;
        }
    }
    best.greyBias = bestFit.Bias();
    best.inPlace = std::abs(best.offset) <= 2;
    return best;
}

robust::Picture SentLayout(const TxPicture& sent) {
    robust::Picture picture{};
    for (int y = 0; y < 2 * PictureLinesPerFrame; ++y) {
        for (int x = 6; x < RxPictureWidth; ++x) {
            const std::uint8_t v = sent[(y / 2) * TxPictureWidth + x / 2];
            for (int b = 0; b < 3; ++b)
                picture[y * RxPictureStride + x * 3 + b] = v;
        }
    }
    return picture;
}

robust::Picture ExactInSentLayout(const std::uint8_t* rxPicture) {
    robust::Picture picture{};
    for (int r = 0; r < PictureLinesPerFrame; ++r) {
        const std::uint8_t* line = rxPicture + 2 * (r + 1) * RxPictureStride + RxFirstColumn * 3;
        for (int c = 3; c < ColumnsPerLine; ++c) {
            int sum = 0, count = 0;
            for (int i = TxColumnGrid.firstSample[c]; i < TxColumnGrid.firstSample[c + 1]; ++i) {
                const int p = std::clamp(i + ExactLockedOffset, 0, RxVisibleColumns - 1);
                sum += line[p * 3];
                ++count;
            }
            const auto v = static_cast<std::uint8_t>((2 * sum + count) / (2 * count));
            for (int y = 2 * r; y < 2 * r + 2; ++y)
                for (int x = 2 * c; x < 2 * c + 2; ++x)
                    for (int b = 0; b < 3; ++b)
                        picture[y * RxPictureStride + x * 3 + b] = v;
        }
    }
    return picture;
}

FrameQuality ExactFrameQualityAgainstSent(const std::uint8_t* rxPicture, const TxPicture& sent) {
    return RobustFrameQuality(ExactInSentLayout(rxPicture).data(), sent);
}

FrameQuality RobustFrameQuality(const std::uint8_t* picture, const TxPicture& sent) {
    const robust::Picture expected = SentLayout(sent);
    constexpr int Rows = 2 * PictureLinesPerFrame;  // 118: rows 118-119 are never sent
    constexpr int FirstColumn = 6;                  // columns 0-5 carry the line sync on air
    constexpr int MaxDx = 4, MaxDy = 2;
    // Every shift is scored over the same pixels, so that none gains by leaving out a badly
    // received edge; the black sync columns and the unsent rows take part as the shifted
    // reference, so that a picture moved onto them is found out.
    const auto fitAt = [&](int dx, int dy) {
        Fit fit;
        for (int y = MaxDy; y < Rows - MaxDy; ++y)
            for (int x = FirstColumn; x < RxPictureWidth - MaxDx; ++x)
                fit.Add(picture[y * RxPictureStride + x * 3],
                        expected[(y - dy) * RxPictureStride + (x - dx) * 3]);
        return fit;
    };
    // Shifted farther, the reference is black beyond its edges (where a line's sync is).
    const auto farFitAt = [&](int dx, int dy) {
        Fit fit;
        for (int y = MaxDy; y < Rows - MaxDy; ++y)
            for (int x = FirstColumn; x < RxPictureWidth - MaxDx; ++x) {
                const int from = x - dx;
                fit.Add(picture[y * RxPictureStride + x * 3],
                        from >= 0 && from < RxPictureWidth
                            ? expected[(y - dy) * RxPictureStride + from * 3]
                            : 0);
            }
        return fit;
    };
    FrameQuality best;
    const double inPlace = fitAt(0, 0).Correlation();
    double bestCorrelation = inPlace;
    for (int dy = -MaxDy; dy <= MaxDy; ++dy) {
        for (int dx = -MaxDx; dx <= MaxDx; ++dx) {
            const double c = fitAt(dx, dy).Correlation();
            if (c > bestCorrelation + 1e-12) {
                bestCorrelation = c;
                best.offset = dx;
                best.rowOffset = dy;
            }
        }
    }
    // Its placement, looked for as far as the other path of a two-path channel puts a frame.
    best.shiftFit.resize(2 * PathShiftColumns + 1);
    for (int dx = -PathShiftColumns; dx <= PathShiftColumns; ++dx) {
        const double c = std::abs(dx) <= MaxDx ? fitAt(dx, best.rowOffset).Correlation()
                                               : farFitAt(dx, best.rowOffset).Correlation();
        best.shiftFit[static_cast<std::size_t>(dx + PathShiftColumns)] = static_cast<float>(c);
        if (c > bestCorrelation + 1e-12) {
            bestCorrelation = c;
            best.offset = dx;
        }
    }
    // How the sent picture fits itself shifted by 0 .. 2 PathShiftColumns columns: how much a
    // shift of the received picture can cost at all, for telling a moved picture from noise.
    best.selfFit.resize(2 * PathShiftColumns + 1);
    for (int dx = 0; dx <= 2 * PathShiftColumns; ++dx) {
        Fit fit;
        for (int y = MaxDy; y < Rows - MaxDy; ++y)
            for (int x = FirstColumn; x < RxPictureWidth - MaxDx; ++x) {
                const int from = x - dx;
                fit.Add(expected[y * RxPictureStride + x * 3],
                        from >= 0 ? expected[y * RxPictureStride + from * 3] : 0);
            }
        best.selfFit[static_cast<std::size_t>(dx)] = static_cast<float>(fit.Correlation());
    }
    // How many of its sent pixels the errors of the picture at its best fit leave independent:
    // the errors (the picture less the sent picture scaled to it, over the sent rows and
    // columns) akin from one column and one row to the next by correlations a and b leave
    // (1 - a) / (1 + a) (1 - b) / (1 + b) of them, as a first-order autoregression does.
    // (At most MaxDx columns over, where the fit is taken over the same pixels.)
    {
        const int dx = std::clamp(best.offset, -MaxDx, MaxDx), dy = best.rowOffset;
        const Fit fit = fitAt(dx, dy);
        const double ve = fit.syy - fit.sy * fit.sy / fit.n;
        const double slope = ve > 1e-9 ? (fit.sxy - fit.sx * fit.sy / fit.n) / ve : 0.0;
        const auto error = [&](int y, int x) {
            return picture[y * RxPictureStride + x * 3] - fit.sx / fit.n -
                   slope *
                       (expected[(y - dy) * RxPictureStride + (x - dx) * 3] - fit.sy / fit.n);
        };
        double e2 = 0, across = 0, down = 0;
        for (int y = MaxDy; y + 2 < Rows - MaxDy; y += 2)
            for (int x = FirstColumn; x + 2 < RxPictureWidth - MaxDx; x += 2) {
                const double e = error(y, x);
                e2 += e * e;
                across += e * error(y, x + 2);
                down += e * error(y + 2, x);
            }
        const double a = e2 > 1e-9 ? std::clamp(across / e2, 0.0, 0.95) : 0.0;
        const double b = e2 > 1e-9 ? std::clamp(down / e2, 0.0, 0.95) : 0.0;
        best.independentPixels = 59.0 * 80.0 * (1 - a) / (1 + a) * (1 - b) / (1 + b);
    }
    // In place when no shift fits clearly better. A picture with little detail across (the
    // grey test ramp) fits nearly as well one column either way; that still counts as in place.
    best.inPlace = bestCorrelation - inPlace <= InPlaceMargin;
    // The figures are those of the whole picture where it should be, whether or not it is there.
    Fit zero;
    for (int y = 0; y < Rows; ++y)
        for (int x = FirstColumn; x < RxPictureWidth; ++x)
            zero.Add(picture[y * RxPictureStride + x * 3], expected[y * RxPictureStride + x * 3]);
    best.correlation = zero.Correlation();
    best.greyBias = zero.Bias();

    // Sent column c is in picture columns 2c and 2c + 1; its grey is their mean.
    double zigzag = 0, first = 0, last = 0;
    int count = 0;
    for (int y = 0; y < Rows; ++y) {
        const auto column = [&](int c) {
            const std::uint8_t* p = picture + y * RxPictureStride + 2 * c * 3;
            return (p[0] + p[3]) / 2.0;
        };
        for (int c = 5; c < TxPictureWidth - 2; ++c) {  // the edge columns apart
            // Half the column less its neighbours' mean: +-a for a zigzag of +-a.
            const double d = (column(c) - (column(c - 1) + column(c + 1)) / 2) / 2;
            zigzag += d * d;
            ++count;
        }
        first += column(3) - (2 * column(4) - column(5));
        last += column(79) - (2 * column(78) - column(77));
    }
    best.zigzagRms = std::sqrt(zigzag / count);
    best.firstColumnDeviation = first / Rows;
    best.lastColumnDeviation = last / Rows;
    return best;
}

Quality MeasureExact(const Transmission& tx, const Channel& channel) {
    return MeasureExact(Simulate(tx, channel), tx, channel);
}

Quality MeasureExact(const std::vector<std::uint8_t>& bytes, const Transmission& tx,
                     const Channel& channel, ExactReference reference) {
    const int frames = static_cast<int>(tx.frames.size());
    auto rx = std::make_unique<Receiver>();
    Quality q;
    std::size_t fed = 0;
    rx->picture.frameEnded = [&](BoundaryCause) {
        const int f = SentFrame(fed, channel, frames);
        if (f < 0)
            return;
        const std::uint8_t* picture = rx->picture.RxPicture.data();
        FrameQuality quality = reference == ExactReference::SettledGrey
                                   ? ExactFrameQuality(picture, tx.frames[f])
                                   : ExactFrameQualityAgainstSent(picture, tx.frames[f]);
        if (reference == ExactReference::SentPictureBestPlaced && !quality.shiftFit.empty())
            quality.correlation =
                *std::max_element(quality.shiftFit.begin(), quality.shiftFit.end());
        quality.sentFrame = f;
        // A frame ends twice when its 60th line completes just before the next vertical sync;
        // the later picture stands for it.
        if (!q.frames.empty() && q.frames.back().sentFrame == f)
            q.frames.back() = quality;
        else
            q.frames.push_back(quality);
    };
    while (fed < bytes.size()) {
        const std::size_t n = std::min(FeedBlock, bytes.size() - fed);
        fed += n;  // the pictures of this block count as delivered at its end
        ProcessBytes(*rx, bytes.data() + fed - n, n);
    }
    Summarise(q, frames, channel.ppm);
    return q;
}

Quality MeasureRobust(const Transmission& tx, const Channel& channel, robust::Options options) {
    return MeasureRobust(Simulate(tx, channel), tx, channel, options);
}

Quality MeasureRobust(const std::vector<std::uint8_t>& bytes, const Transmission& tx,
                      const Channel& channel, robust::Options options) {
    const int frames = static_cast<int>(tx.frames.size());
    robust::Receiver rx(options);
    Quality q;
    std::size_t fed = 0;
    rx.frameReady = [&](const robust::Picture& picture) {
        const int f = SentFrame(fed, channel, frames);
        if (f < 0)
            return;
        FrameQuality quality = RobustFrameQuality(picture.data(), tx.frames[f]);
        quality.sentFrame = f;
        const robust::Status status = rx.status();
        quality.clockPpm = status.clockPpm;
        quality.clockMeasured = status.clockMeasured;
        quality.locked = status.locked;
        q.frames.push_back(quality);
    };
    while (fed < bytes.size()) {
        const std::size_t n = std::min(FeedBlock, bytes.size() - fed);
        fed += n;
        rx.Process(bytes.data() + fed - n, n);
    }
    rx.Finish();
    Summarise(q, frames, channel.ppm);
    return q;
}

SignalLessResult ReceiveExact(const std::vector<std::uint8_t>& bytes) {
    auto rx = std::make_unique<Receiver>();
    SignalLessResult result;
    rx->picture.frameEnded = [&](BoundaryCause cause) {
        result.pictures += cause == BoundaryCause::VerticalSync ? 1 : 0;
    };
    ProcessBytes(*rx, bytes.data(), bytes.size());
    return result;
}

SignalLessResult ReceiveRobust(const std::vector<std::uint8_t>& bytes, robust::Options options) {
    robust::Receiver rx(options);
    SignalLessResult result;
    rx.frameReady = [&](const robust::Picture&) { ++result.pictures; };
    bool locked = false;
    std::size_t lockedSamples = 0;
    for (std::size_t fed = 0; fed < bytes.size();) {
        const std::size_t n = std::min(FeedBlock, bytes.size() - fed);
        rx.Process(bytes.data() + fed, n);
        fed += n;
        const bool now = rx.status().locked;
        result.lockReports += now && !locked ? 1 : 0;
        lockedSamples += now ? n : 0;
        locked = now;
    }
    rx.Finish();
    result.lockedSeconds = static_cast<double>(lockedSamples) / SampleRate;
    return result;
}

Transmission CaseTransmission(const ChannelCase& c) {
    const TxPicture picture = MakePicture(c.picture);
    if (c.changeAt < 0)
        return Transmission::Still(picture, c.frames);
    return Transmission::SceneChange(picture, MakePicture(c.changeTo), c.frames, c.changeAt);
}

Quality Measure(const ChannelCase& c, ReceiverKind receiver, robust::Options options) {
    const Transmission tx = CaseTransmission(c);
    return receiver == ReceiverKind::Exact ? MeasureExact(tx, c.channel)
                                           : MeasureRobust(tx, c.channel, options);
}

}  // namespace nimbrel::channel
