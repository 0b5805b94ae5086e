// SPDX-License-Identifier: GPL-3.0-or-later
// Fits the robust receiver's picture filters on the channel simulator and prints them as the
// bank core/rx/robust/picture_filter_bank.inc includes.
//
// Each filter reads a picture column from the timing discriminator's steps at whole-sample
// offsets -6 .. 6 around the column, on its own line and on the lines one and two above and
// below (a picture is much the same from one line to the next, while the noise of each line
// is its own), and on weak signals from the narrow discriminator's steps on its own line too.
// For each band of the measured signal-to-noise ratio the taps are the least-squares
// estimate of the sent grey (a Wiener filter learnt from the signal), with a light ridge that
// keeps them smooth, their sum held to 1 so that the grey scale is kept.
//
// Training: the test pictures and the photo-like scenes, sent through white noise and noise
// in an SSB receiver's passband at 0-40 dB and clean, their frames placed where they were sent,
// each frame's ratio measured from its burst as the receiver measures it. Each band is checked
// by leaving each picture out in turn: the fitted filter against the best Gaussian smoothing,
// on the picture left out (the columns of the shared filter). Flat grey pictures through the
// same channels give each filter's grey scale, which near the FM threshold is pulled towards
// the noise's middle tone; the sampler takes it back.
//
//   picture_filter_fit [--threads N] > core/rx/robust/picture_filter_bank.inc
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/rx/robust/frame_tracker.h"
#include "core/rx/robust/front_end.h"
#include "core/rx/robust/line_timing.h"
#include "core/rx/robust/picture_sampler.h"
#include "core/rx/robust/sample_ring.h"
#include "tests/channel/quality.h"

namespace {

using namespace nimbrel;
using namespace nimbrel::channel;
using namespace nimbrel::robust;

constexpr int Reach = PictureFilterReach;
constexpr int Taps = 2 * Reach + 1;
constexpr int Distances = PictureFilterRows;  // lines either side
constexpr int Parts = PictureFilterParts;     // own line, each distance's lines, the narrow one
constexpr int Features = Taps * Parts;
constexpr int NarrowFeatures = Taps * (1 + Distances);  // where the narrow one's start
constexpr double Ridge = 1e-3;                          // of the mean diagonal
// Below this a second bank is fitted on white noise alone, for noise that is not confined to an
// SSB receiver's passband: it reads the narrow discriminator's steps too, whose narrow band and
// angle (which no dip of amplitude pulls about) leave less of such noise far below the FM
// threshold. Noise confined to the passband gains nothing from them.
constexpr double NarrowBelowDb = 6.0;
// From this ratio up a third bank is fitted on signals through an SSB receiver's filter, which
// takes the upper sidebands of the brighter tones (beyond 2700 Hz) and so blurs their detail,
// most on pale pictures: its filters sharpen them back. Below it, noise costs more than the
// blur, and the bank's smoothing filters read such signals as well.
constexpr double SsbFromDb = 21.0;
// The measured ratio's bands: the filter of band b is used from Bands[b] dB up.
constexpr std::array<double, 17> Bands = {-100, 0,  2,  4,  6,  9,  12, 15, 18,
                                          21,   24, 27, 30, 33, 36, 40, 45};
constexpr int Pictures = 6;
constexpr std::array<PictureKind, Pictures> Kinds = {
    PictureKind::Structured, PictureKind::Portrait, PictureKind::Blocks,
    PictureKind::Landscape,  PictureKind::Face,     PictureKind::Street};
constexpr int FramesSent = 7;
constexpr std::array<int, 3> FlatLevels = {40, 128, 215};
constexpr int Seeds = 2;

// Normal equations of one band and picture.
struct Sums {
    std::vector<double> a = std::vector<double>(Features * Features, 0.0);
    std::vector<double> b = std::vector<double>(Features, 0.0);
    void Add(const Sums& o) {
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] += o.a[i];
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] += o.b[i];
    }
};

// One frame kept for checking: its column features and the picture sent.
struct Frame {
    std::vector<double> features;  // per row and column, Taps values
    const TxPicture* sent;
};

double At(const std::vector<float>& s, double p) {
    const double base = std::floor(p);
    const auto n = static_cast<std::size_t>(base);
    return s[n] + (p - base) * (double{s[n + 1]} - double{s[n]});
}

// Mean grey of each column's samples, shifted by each whole-sample offset.
// Per row and column: the timing discriminator's Taps values, then the narrow one's.
std::vector<double> ColumnFeatures(const std::vector<float>& steps,
                                   const std::vector<float>& narrow, double frameStart) {
    std::vector<double> f(
        static_cast<std::size_t>(PictureLinesPerFrame * ColumnsPerLine * 2 * Taps));
    for (int r = 0; r < PictureLinesPerFrame; ++r) {
        const double start = frameStart + (r + 1) * SamplesPerLine + PictureDelay;
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
            const int a = TxColumnGrid.firstSample[c], b = TxColumnGrid.firstSample[c + 1];
            for (int k = -Reach; k <= Reach; ++k) {
                double sum = 0.0, narrowSum = 0.0;
                for (int i = a; i < b; ++i) {
                    sum += At(steps, start + i + k);
                    narrowSum += At(narrow, start - PictureDelay + NarrowPictureDelay + i + k);
                }
                const auto at = static_cast<std::size_t>((r * ColumnsPerLine + c) * 2 * Taps);
                f[at + static_cast<std::size_t>(k + Reach)] = GreyOfStep(sum / (b - a));
                f[at + static_cast<std::size_t>(Taps + k + Reach)] =
                    GreyOfStep(narrowSum / (b - a));
            }
        }
    }
    return f;
}

// The feature vector of row r, column c: its own line's, then each distance's two lines summed
// (a line beyond the frame's edge is the edge line again).
void Vector(const std::vector<double>& f, int r, int c, double* x) {
    const auto at = [&](int row, int k) {
        row = std::clamp(row, 0, PictureLinesPerFrame - 1);
        return f[static_cast<std::size_t>((row * ColumnsPerLine + c) * 2 * Taps + k)];
    };
    for (int k = 0; k < Taps; ++k) {
        x[k] = at(r, k);
        for (int d = 1; d <= Distances; ++d)
            x[d * Taps + k] = at(r - d, k) + at(r + d, k);
        x[NarrowFeatures + k] = at(r, Taps + k);
    }
}

// The columns beside the line pulses (the first three and the last three of a line) have a
// filter each, as the pulses reach into them differently; the others share one.
constexpr int FirstFitColumn = FirstPictureColumn + PictureEdgeColumns;
constexpr int LastFitColumn = ColumnsPerLine - 1 - PictureEdgeColumns;
constexpr int Classes = PictureColumnClasses;

// Least squares with the taps' sum held to 1 (each distance's taps count twice); without the
// narrow discriminator's taps (held at 0) unless narrow.
std::vector<double> Solve(Sums s, bool narrow) {
    const int used = narrow ? Features : NarrowFeatures;
    double trace = 0.0;
    for (int i = 0; i < used; ++i)
        trace += s.a[static_cast<std::size_t>(i * Features + i)];
    for (int i = 0; i < used; ++i)
        s.a[static_cast<std::size_t>(i * Features + i)] += Ridge * trace / used;
    constexpr int M = Features + 1;
    std::vector<double> q(static_cast<std::size_t>(M * (M + 1)), 0.0);
    const auto Q = [&](int i, int j) -> double& {
        return q[static_cast<std::size_t>(i * (M + 1) + j)];
    };
    for (int i = 0; i < Features; ++i) {
        for (int j = 0; j < Features; ++j)
            Q(i, j) = s.a[static_cast<std::size_t>(i * Features + j)];
        Q(i, Features) = Q(Features, i) = i < Taps || i >= NarrowFeatures ? 1.0 : 2.0;
        Q(i, M) = s.b[static_cast<std::size_t>(i)];
    }
    for (int i = used; i < Features; ++i) {
        for (int j = 0; j < M; ++j)
            Q(i, j) = Q(j, i) = 0.0;
        Q(i, M) = 0.0;
        Q(i, i) = 1.0;
    }
    Q(Features, M) = 1.0;
    for (int i = 0; i < M; ++i) {
        int pivot = i;
        for (int r = i + 1; r < M; ++r)
            if (std::abs(Q(r, i)) > std::abs(Q(pivot, i)))
                pivot = r;
        for (int j = 0; j <= M; ++j)
            std::swap(Q(i, j), Q(pivot, j));
        for (int r = 0; r < M; ++r) {
            if (r == i)
                continue;
            const double m = Q(r, i) / Q(i, i);
            for (int j = i; j <= M; ++j)
                Q(r, j) -= m * Q(i, j);
        }
    }
    std::vector<double> g(Features);
    for (int i = 0; i < Features; ++i)
        g[static_cast<std::size_t>(i)] = Q(i, M) / Q(i, i);
    return g;
}

template <class Estimate>
double Correlation(const Frame& frame, Estimate estimate) {
    Fit fit;
    std::array<double, Features> x{};
    for (int r = 0; r < PictureLinesPerFrame; ++r) {
        for (int c = FirstFitColumn; c <= LastFitColumn; ++c) {
            Vector(frame.features, r, c, x.data());
            fit.Add(estimate(x.data()),
                    (*frame.sent)[static_cast<std::size_t>(r * TxPictureWidth + c)]);
        }
    }
    return fit.Correlation();
}

// Through the SSB filter the pulses come later, by its delay at their tones: the samples by
// which line timing places the frames after where they were sent, as the receiver's clock line
// through them does (the mean over the frames).
double PlacementDelay(const std::vector<float>& steps, int leadIn) {
    auto ring = std::make_unique<SampleRing<float>>();
    double sum = 0.0;
    for (int f = 1; f + 1 < FramesSent; ++f) {
        const double sent = leadIn + f * static_cast<double>(SamplesPerFrame);
        for (auto n = static_cast<std::int64_t>(sent) - 64;
             n < static_cast<std::int64_t>(sent + SamplesPerFrame) + 64; ++n)
            (*ring)[n] = steps[static_cast<std::size_t>(n)];
        LineSearch search;
        search.frameStart = sent;
        const LineFit fit = FitLines(*ring, search);
        sum += fit.middleStart - fit.middleLine * SamplesPerLine - sent;
    }
    return sum / (FramesSent - 2);
}

int BandOf(double db) {
    int b = 0;
    while (b + 1 < static_cast<int>(Bands.size()) && db >= Bands[static_cast<std::size_t>(b + 1)])
        ++b;
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 6;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));

    std::vector<TxPicture> pictures;
    for (PictureKind k : Kinds)
        pictures.push_back(MakePicture(k));
    struct Job {
        NoiseKind noise;
        double snrDb;
        int picture;
        std::uint32_t seed;
        int flat = -1;     // a flat grey picture of this level, for the grey scale alone
        bool ssb = false;  // through the SSB receiver's filter: for the third bank alone
    };
    std::vector<Job> jobs;
    for (NoiseKind noise : {NoiseKind::White, NoiseKind::Passband}) {
        for (double db = 0; db <= 40; db += 2)
            for (int p = 0; p < Pictures; ++p)
                for (std::uint32_t s = 1; s <= Seeds; ++s)
                    jobs.push_back({noise, db, p, 100 + s});
        for (int p = 0; p < Pictures; ++p)
            jobs.push_back({noise, Clean, p, 100});
        for (double db = 0; db <= 40; db += 2)
            for (int level : FlatLevels)
                jobs.push_back({noise, db, 0, 200, level});
    }
    // The same through the SSB filter, its noise in its passband.
    for (double db = 0; db <= 40; db += 2)
        for (int p = 0; p < Pictures; ++p)
            for (std::uint32_t s = 1; s <= Seeds; ++s)
                jobs.push_back({NoiseKind::Passband, db, p, 100 + s, -1, true});
    for (int p = 0; p < Pictures; ++p)
        jobs.push_back({NoiseKind::Passband, Clean, p, 100, -1, true});
    for (double db = 0; db <= 40; db += 2)
        for (int level : FlatLevels)
            jobs.push_back({NoiseKind::Passband, db, 0, 200, level, true});
    // Each job's sums and the frame it keeps for checking, by band; added up in the jobs' order
    // afterwards, so that the taps printed do not depend on the threads.
    struct Result {
        std::vector<std::pair<int, std::vector<Sums>>> sums;
        std::vector<std::pair<int, Frame>> kept;
        // Flat pictures: the band, the level and the features' means over the columns between.
        std::vector<std::tuple<int, int, std::array<double, Features>>> flat;
    };
    std::vector<Result> results(jobs.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        auto raw = std::make_unique<SampleRing<std::int8_t>>();
        for (std::size_t j; (j = next++) < jobs.size();) {
            const Job& job = jobs[j];
            Channel channel;
            channel.noise = job.noise;
            channel.snrDb = job.snrDb;
            channel.seed = job.seed;
            channel.ssbFilter = job.ssb;
            TxPicture flat{};
            flat.fill(static_cast<std::uint8_t>(std::max(job.flat, 0)));
            const TxPicture& sent =
                job.flat >= 0 ? flat : pictures[static_cast<std::size_t>(job.picture)];
            const std::vector<std::uint8_t> bytes =
                Simulate(Transmission::Still(sent, FramesSent), channel);
            FrontEnd front;
            std::vector<std::int8_t> signal(bytes.size());
            std::vector<float> steps(bytes.size() + 1), narrow(bytes.size() + 1);
            FrontEndBlock(front, bytes.data(), bytes.size(), signal.data(), steps.data(),
                          narrow.data());
            const double delay = job.ssb ? PlacementDelay(steps, channel.leadIn) : 0.0;
            for (int f = 1; f + 1 < FramesSent; ++f) {
                const double start =
                    channel.leadIn + f * static_cast<double>(SamplesPerFrame) + delay;
                for (std::int64_t n = static_cast<std::int64_t>(start) - 8;
                     n < static_cast<std::int64_t>(start) + SamplesPerLine + 8; ++n)
                    (*raw)[n] = signal[static_cast<std::size_t>(n)];
                const int band = BandOf(MeasureBurstSnr(*raw, start, SyncStep).demodulatedDb);
                Frame frame{ColumnFeatures(steps, narrow, start), &sent};
                if (job.flat >= 0) {
                    std::array<double, Features> mean{}, x{};
                    int n = 0;
                    for (int r = 0; r < PictureLinesPerFrame; ++r) {
                        for (int c = FirstFitColumn; c <= LastFitColumn; ++c, ++n) {
                            Vector(frame.features, r, c, x.data());
                            for (int i = 0; i < Features; ++i)
                                mean[static_cast<std::size_t>(i)] += x[static_cast<std::size_t>(i)];
                        }
                    }
                    for (double& m : mean)
                        m /= n;
                    results[j].flat.emplace_back(band, job.flat, mean);
                    continue;
                }
                std::vector<Sums> s(Classes);
                std::array<double, Features> x{};
                for (int r = 0; r < PictureLinesPerFrame; ++r) {
                    for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
                        Vector(frame.features, r, c, x.data());
                        const double y = sent[static_cast<std::size_t>(r * TxPictureWidth + c)];
                        Sums& cs = s[static_cast<std::size_t>(PictureColumnClass(c))];
                        for (int i = 0; i < Features; ++i) {
                            cs.b[static_cast<std::size_t>(i)] += x[static_cast<std::size_t>(i)] * y;
                            for (int k = 0; k < Features; ++k)
                                cs.a[static_cast<std::size_t>(i * Features + k)] +=
                                    x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(k)];
                        }
                    }
                }
                Result& result = results[j];
                result.sums.emplace_back(band, std::move(s));
                if (f == FramesSent / 2)
                    result.kept.emplace_back(band, std::move(frame));
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (auto& t : pool)
        t.join();
    // One bank: its filters fitted on the frames of every noise or of white noise alone, with
    // the narrow discriminator's taps or without, for its bands from `from` up to (not
    // including) upTo, on the frames through the SSB filter or on the others.
    const auto printBank = [&](const char* name, bool whiteOnly, bool narrow, double from,
                               double upTo, bool ssb) {
        const auto taken = [&](std::size_t j) {
            return jobs[j].ssb == ssb && (!whiteOnly || jobs[j].noise == NoiseKind::White);
        };
        // By band, picture and column class.
        std::vector<std::vector<std::vector<Sums>>> sums(
            Bands.size(), std::vector<std::vector<Sums>>(Pictures, std::vector<Sums>(Classes)));
        std::vector<std::vector<std::vector<const Frame*>>> checks(
            Bands.size(), std::vector<std::vector<const Frame*>>(Pictures));
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            if (!taken(j))
                continue;
            const auto p = static_cast<std::size_t>(jobs[j].picture);
            for (const auto& [band, s] : results[j].sums)
                for (int k = 0; k < Classes; ++k)
                    sums[static_cast<std::size_t>(band)][p][static_cast<std::size_t>(k)].Add(
                        s[static_cast<std::size_t>(k)]);
            for (const auto& [band, frame] : results[j].kept)
                checks[static_cast<std::size_t>(band)][p].push_back(&frame);
        }
        std::printf("constexpr PictureFilter %s[] = {\n", name);
        for (std::size_t b = 0; b < Bands.size() && Bands[b] < upTo; ++b) {
            if (Bands[b] < from)
                continue;
            std::vector<std::vector<double>> g;
            for (int k = 0; k < Classes; ++k) {
                Sums all;
                for (const auto& s : sums[b])
                    all.Add(s[static_cast<std::size_t>(k)]);
                g.push_back(Solve(all, narrow));
            }
            // Left out in turn: the fitted filter and the best of a few Gaussians.
            double fitted = 0.0, gaussian = 0.0;
            int checked = 0;
            for (int p = 0; p < Pictures; ++p) {
                const auto& frames = checks[b][static_cast<std::size_t>(p)];
                if (frames.empty())
                    continue;
                Sums rest;
                for (int q = 0; q < Pictures; ++q)
                    if (q != p)
                        rest.Add(sums[b][static_cast<std::size_t>(q)][0]);
                const std::vector<double> h = Solve(rest, narrow);
                double f = 0.0, best = -1.0;
                for (const Frame* fr : frames)
                    f += Correlation(*fr, [&](const double* x) {
                        double e = 0.0;
                        for (int i = 0; i < Features; ++i)
                            e += h[static_cast<std::size_t>(i)] * x[i];
                        return e;
                    });
                for (double sigma : {0.3, 1.0, 1.8, 3.0}) {
                    double sum = 0.0;
                    for (const Frame* fr : frames)
                        sum += Correlation(*fr, [&](const double* x) {
                            double e = 0.0, w = 0.0;
                            for (int k = -Reach; k <= Reach; ++k) {
                                const double t = std::exp(-0.5 * k * k / (sigma * sigma));
                                e += t * x[k + Reach];
                                w += t;
                            }
                            return e / w;
                        });
                    best = std::max(best, sum);
                }
                fitted += f / frames.size();
                gaussian += best / frames.size();
                ++checked;
            }
            std::printf("// from %g dB: %d pictures, left out in turn %.4f, best Gaussian %.4f\n",
                        Bands[b], checked, checked ? fitted / checked : 0.0,
                        checked ? gaussian / checked : 0.0);
            // The grey scale read with this filter: grey read = gain * grey sent + offset,
            // fitted through the flat pictures' means.
            double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (std::size_t j = 0; j < jobs.size(); ++j) {
                if (!taken(j))
                    continue;
                for (const auto& [band, level, mean] : results[j].flat) {
                    if (band != static_cast<int>(b))
                        continue;
                    double e = 0.0;
                    for (int i = 0; i < Features; ++i)
                        e += g[0][static_cast<std::size_t>(i)] * mean[static_cast<std::size_t>(i)];
                    n += 1;
                    sx += level;
                    sy += e;
                    sxx += static_cast<double>(level) * level;
                    sxy += level * e;
                }
            }
            double gain = 1.0, offset = 0.0;
            if (n >= 2 * FlatLevels.size()) {
                gain = (sxy - sx * sy / n) / (sxx - sx * sx / n);
                offset = (sy - gain * sx) / n;
            }
            std::printf("// grey read = %.4f * grey sent %+.2f (%.0f flat frames)\n", gain, offset,
                        n);
            std::printf("{%g, %.5f, %.4f, {{", Bands[b], gain, offset);
            for (int k = 0; k < Classes; ++k) {
                std::printf(k == 0 ? "{{" : ",\n  {{");
                for (int d = 0; d < Parts; ++d) {
                    std::printf(d == 0 ? "{" : ",\n    {");
                    for (int t = 0; t < Taps; ++t)
                        std::printf(
                            t == 0 ? "%.5f" : ", %.5f",
                            g[static_cast<std::size_t>(k)][static_cast<std::size_t>(d * Taps + t)]);
                    std::printf("}");
                }
                std::printf("}}");
            }
            std::printf("}}},\n");
        }
        std::printf("};\n");
    };

    std::printf(
        "// SPDX-License-Identifier: GPL-3.0-or-later\n"
        "// Generated by bench/picture_filter_fit; see picture_sampler.cpp.\n"
        "// {from dB, gain, offset, {for each column class: {own line's taps -%d .. %d}, {each\n"
        "// distance's taps}, {the narrow discriminator's taps on the own line}}}\n",
        Reach, Reach);
    // The pictures' spread of grey over the columns between the pulses' neighbours, the mean
    // over the pictures: the contrast the filters are fitted for.
    double spread = 0.0;
    for (const TxPicture& p : pictures) {
        GreyFrame grey{};
        for (int r = 0; r < PictureLinesPerFrame; ++r)
            for (int c = 0; c < ColumnsPerLine; ++c)
                grey[static_cast<std::size_t>(r * ColumnsPerLine + c)] =
                    p[static_cast<std::size_t>(r * TxPictureWidth + c)];
        spread += GreySpread(grey, PictureLinesPerFrame) / Pictures;
    }
    std::printf(
        "// The spread of grey (standard deviation) of the pictures fitted on.\n"
        "constexpr double TrainingSpread = %.2f;\n",
        spread);
    printBank("BankFilters", false, false, -HUGE_VAL, HUGE_VAL, false);
    printBank("WideNoiseFilters", true, true, -HUGE_VAL, NarrowBelowDb, false);
    std::printf(
        "// From the bank's filter SsbFromFilter on, for a signal through an SSB receiver's "
        "filter.\nconstexpr std::size_t SsbFromFilter = %d;\n",
        BandOf(SsbFromDb));
    printBank("SsbFilters", false, false, SsbFromDb, HUGE_VAL, true);
    return 0;
}
