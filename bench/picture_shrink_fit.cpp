// SPDX-License-Identifier: GPL-3.0-or-later
// Fits the shrink of the robust receiver's picture denoiser and prints it as the table
// core/rx/robust/picture_shrink_table.inc holds.
//
// The denoiser's pass over groups of alike blocks keeps each coefficient c of frequency f (of
// its 8 x 8 blocks) as c phi_f(g), g its Wiener gain, phi_f a line through its values at g = 0,
// 1/2 and 1 (see picture_denoiser.h). Its picture is linear in those values (with the first
// pass's part of it as it is), so they are the least-squares estimate of the sent picture from
// the pictures each value alone makes, with a light ridge towards the plain shrink (phi_f(g) =
// g). The mean (frequency 0) is kept as it is.
// Each frame's errors count over its sent picture's variance, as they count in its correlation:
// counted plainly, the pictures of much detail (and much error) would make the shrink for all,
// and a smooth picture would lose more than it does.
//
// Training: the test pictures and the photo-like scenes (never photographs) at 11-13 dB in the
// passband, where a frame is read through the sharper filters with the denoiser in full, for
// which the receiver uses the fitted shrink in full; the frames the robust receiver delivers in
// place from the 5th on and denoises with the matched pass (whose gains the shrink is), each as
// it was read before the denoiser and with the denoiser's settings for it. The receivers are run
// with the plain shrink, so that the table does not depend on the one it replaces. Each picture is
// left out in turn and the shrink fitted on the others is checked on it: the mean correlation of
// its frames with the sent picture.
//
//   picture_shrink_fit [--threads N] > core/rx/robust/picture_shrink_table.inc
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "core/rx/robust/picture_denoiser.h"
#include "tests/channel/quality.h"

namespace {

using namespace nimbrel;
using namespace nimbrel::channel;
using namespace nimbrel::robust;

constexpr int Cells = DenoiseBlock * DenoiseBlock;
// The values fitted: three for each frequency but the mean.
constexpr int Parameters = (Cells - 1) * ShrinkPoints;
// The parameter of point p of frequency f.
constexpr int Parameter(int f, int p) {
    return (f - 1) * ShrinkPoints + p;
}
constexpr double Ridge = 1e-3;  // of the mean diagonal

constexpr int Pictures = 6;
constexpr std::array<PictureKind, Pictures> Kinds = {
    PictureKind::Structured, PictureKind::Portrait, PictureKind::Blocks,
    PictureKind::Landscape,  PictureKind::Face,     PictureKind::Street};
const char* const KindNames[Pictures] = {"structured", "portrait", "blocks",
                                         "landscape",  "face",     "street"};
constexpr std::array<double, 3> SnrDb = {11.0, 12.0, 13.0};
// Seeds apart from those of the quality table (1-3).
constexpr std::array<std::uint32_t, 2> Seeds = {101, 102};
constexpr int FramesSent = 20;
constexpr int FirstFrame = 4;  // the 5th frame on, as the table scores them

// A frame as the denoiser was given it, and the picture sent.
struct Frame {
    GreyFrame grey{};
    int lines = 0;
    double multiple = 0.0, pooled = 0.0, matched = 0.0;
    const TxPicture* sent = nullptr;
};

// Normal equations of one run.
struct Sums {
    std::vector<double> a = std::vector<double>(Parameters * Parameters, 0.0);
    std::vector<double> b = std::vector<double>(Parameters, 0.0);
    void Add(const Sums& o) {
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] += o.a[i];
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] += o.b[i];
    }
};

struct Run {
    int kind = 0;
    std::vector<Frame> frames;
    Sums sums;
};

// The pixels scored and fitted: the rows given, the picture's columns.
template <class Each>
void ForPixels(int lines, Each each) {
    for (int r = 0; r < lines; ++r)
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c)
            each(static_cast<std::size_t>(r * ColumnsPerLine + c), r, c);
}

// The frames the receiver delivers in place for one picture, channel and seed.
std::vector<Frame> Receive(const Transmission& tx, const Channel& channel) {
    const std::vector<std::uint8_t> bytes = Simulate(tx, channel);
    Receiver rx;
    std::map<double, Frame> read;  // by frame start
    rx.denoiserInput = [&](DenoiserInput& in) {
        Frame& f = read[in.frameStart];
        std::copy(in.grey, in.grey + f.grey.size(), f.grey.begin());
        f.lines = in.lines;
        f.multiple = in.multiple;
        f.pooled = in.pooled;
        f.matched = in.matched;
        in.deblur = 0.0;
    };
    std::vector<Frame> frames;
    std::size_t fed = 0;
    rx.frameReady = [&](const Picture& picture) {
        const double length = ReceivedFrameLength(channel);
        const int sent =
            static_cast<int>(std::round((static_cast<double>(fed) - channel.leadIn) / length)) - 1;
        const auto it = read.find(rx.status().frameStart);
        if (sent < FirstFrame || sent >= static_cast<int>(tx.frames.size()) || it == read.end())
            return;
        const FrameQuality q = RobustFrameQuality(picture.data(), tx.frames[sent]);
        if (q.offset != 0 || q.rowOffset != 0 || !(it->second.multiple > 0.0) ||
            !(it->second.matched > 0.0))
            return;
        Frame f = it->second;
        f.sent = &tx.frames[static_cast<std::size_t>(sent)];
        frames.push_back(f);
    };
    constexpr std::size_t Block = 256;
    while (fed < bytes.size()) {
        const std::size_t n = std::min(Block, bytes.size() - fed);
        fed += n;
        rx.Process(bytes.data() + fed - n, n);
    }
    return frames;
}

// The picture that value p of frequency f alone makes (the mean alone for f = 0; f < 0 for
// none), with the first pass's part of the picture, which does not depend on the shrink.
GreyFrame Part(const Frame& frame, int f, int p) {
    ShrinkTable table{};
    if (f < 0) {
    } else if (f == 0) {
        for (auto& point : table)
            point[0] = 1.0f;
    } else {
        table[static_cast<std::size_t>(p)][static_cast<std::size_t>(f)] = 1.0f;
    }
    GreyFrame g = frame.grey;
    DenoisePictureWith(g, frame.lines, frame.multiple, frame.pooled, frame.matched, table);
    return g;
}

Sums NormalEquations(const std::vector<Frame>& frames) {
    Sums s;
    const int pixels = PictureLinesPerFrame * (ColumnsPerLine - FirstPictureColumn);
    std::vector<double> y(static_cast<std::size_t>(Parameters * pixels));
    std::vector<double> target(static_cast<std::size_t>(pixels));
    for (const Frame& frame : frames) {
        const int n = frame.lines * (ColumnsPerLine - FirstPictureColumn);
        const GreyFrame mean = Part(frame, 0, 0);
        const GreyFrame none = Part(frame, -1, 0);
        double sum = 0.0, squares = 0.0;
        ForPixels(frame.lines, [&](std::size_t, int r, int c) {
            const double v = (*frame.sent)[static_cast<std::size_t>(r * TxPictureWidth + c)];
            sum += v;
            squares += v * v;
        });
        const double variance = std::max(squares / n - (sum / n) * (sum / n), 1.0);
        const double weight = 1000.0 / variance;
        int k = 0;
        ForPixels(frame.lines, [&](std::size_t at, int r, int c) {
            target[static_cast<std::size_t>(k++)] =
                (*frame.sent)[static_cast<std::size_t>(r * TxPictureWidth + c)] - mean[at];
        });
        for (int f = 1; f < Cells; ++f)
            for (int p = 0; p < ShrinkPoints; ++p) {
                const GreyFrame part = Part(frame, f, p);
                double* row = y.data() + static_cast<std::size_t>(Parameter(f, p) * pixels);
                k = 0;
                ForPixels(frame.lines,
                          [&](std::size_t at, int, int) { row[k++] = part[at] - none[at]; });
            }
        for (int i = 0; i < Parameters; ++i) {
            const double* yi = y.data() + static_cast<std::size_t>(i * pixels);
            double b = 0.0;
            for (int k2 = 0; k2 < n; ++k2)
                b += yi[k2] * target[static_cast<std::size_t>(k2)];
            s.b[static_cast<std::size_t>(i)] += weight * b;
            for (int j = 0; j <= i; ++j) {
                const double* yj = y.data() + static_cast<std::size_t>(j * pixels);
                double a = 0.0;
                for (int k2 = 0; k2 < n; ++k2)
                    a += yi[k2] * yj[k2];
                s.a[static_cast<std::size_t>(i * Parameters + j)] += weight * a;
            }
        }
    }
    for (int i = 0; i < Parameters; ++i)
        for (int j = 0; j < i; ++j)
            s.a[static_cast<std::size_t>(j * Parameters + i)] =
                s.a[static_cast<std::size_t>(i * Parameters + j)];
    return s;
}

double PlainPoint(int p) {
    return static_cast<double>(p) / (ShrinkPoints - 1);
}

// The least-squares values, drawn towards the plain shrink by the ridge; as a table.
ShrinkTable Solve(Sums s) {
    double trace = 0.0;
    for (int i = 0; i < Parameters; ++i)
        trace += s.a[static_cast<std::size_t>(i * Parameters + i)];
    const double ridge = Ridge * trace / Parameters;
    for (int i = 0; i < Parameters; ++i) {
        s.a[static_cast<std::size_t>(i * Parameters + i)] += ridge;
        s.b[static_cast<std::size_t>(i)] += ridge * PlainPoint(i % ShrinkPoints);
    }
    // Gaussian elimination with partial pivoting.
    std::vector<double>& a = s.a;
    std::vector<double>& x = s.b;
    const auto A = [&](int i, int j) -> double& {
        return a[static_cast<std::size_t>(i * Parameters + j)];
    };
    for (int i = 0; i < Parameters; ++i) {
        int pivot = i;
        for (int r = i + 1; r < Parameters; ++r)
            if (std::abs(A(r, i)) > std::abs(A(pivot, i)))
                pivot = r;
        for (int j = 0; j < Parameters; ++j)
            std::swap(A(i, j), A(pivot, j));
        std::swap(x[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(pivot)]);
        for (int r = i + 1; r < Parameters; ++r) {
            const double m = A(r, i) / A(i, i);
            for (int j = i; j < Parameters; ++j)
                A(r, j) -= m * A(i, j);
            x[static_cast<std::size_t>(r)] -= m * x[static_cast<std::size_t>(i)];
        }
    }
    for (int i = Parameters - 1; i >= 0; --i) {
        double v = x[static_cast<std::size_t>(i)];
        for (int j = i + 1; j < Parameters; ++j)
            v -= A(i, j) * x[static_cast<std::size_t>(j)];
        x[static_cast<std::size_t>(i)] = v / A(i, i);
    }
    ShrinkTable table = PlainShrink();
    for (auto& point : table)
        point[0] = 1.0f;
    for (int f = 1; f < Cells; ++f)
        for (int p = 0; p < ShrinkPoints; ++p)
            table[static_cast<std::size_t>(p)][static_cast<std::size_t>(f)] =
                static_cast<float>(x[static_cast<std::size_t>(Parameter(f, p))]);
    return table;
}

// Mean correlation of the frames, denoised with a shrink, rounded and clamped as shown, with
// the pictures sent.
double MeanCorrelation(const std::vector<const Frame*>& frames, const ShrinkTable& shrink) {
    double total = 0.0;
    for (const Frame* frame : frames) {
        GreyFrame g = frame->grey;
        DenoisePictureWith(g, frame->lines, frame->multiple, frame->pooled, frame->matched, shrink);
        Fit fit;
        ForPixels(frame->lines, [&](std::size_t at, int r, int c) {
            fit.Add(std::clamp(std::round(double{g[at]}), 0.0, 255.0),
                    (*frame->sent)[static_cast<std::size_t>(r * TxPictureWidth + c)]);
        });
        total += fit.Correlation();
    }
    return frames.empty() ? 0.0 : total / static_cast<double>(frames.size());
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = 6;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));

    std::vector<TxPicture> pictures;
    for (PictureKind kind : Kinds)
        pictures.push_back(MakePicture(kind));
    std::vector<Transmission> sent;
    for (const TxPicture& p : pictures)
        sent.push_back(Transmission::Still(p, FramesSent));

    std::vector<Run> runs;
    for (int k = 0; k < Pictures; ++k)
        for (std::size_t s = 0; s < SnrDb.size() * Seeds.size(); ++s)
            runs.push_back(Run{k, {}, {}});
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::min<std::size_t>(threads, runs.size()); ++t)
        workers.emplace_back([&] {
            for (std::size_t j = next++; j < runs.size(); j = next++) {
                Run& run = runs[j];
                const std::size_t s = j % (SnrDb.size() * Seeds.size());
                Channel channel;
                channel.noise = NoiseKind::Passband;
                channel.snrDb = SnrDb[s / Seeds.size()];
                channel.seed = Seeds[s % Seeds.size()];
                run.frames = Receive(sent[static_cast<std::size_t>(run.kind)], channel);
                run.sums = NormalEquations(run.frames);
            }
        });
    for (std::thread& w : workers)
        w.join();

    // Summed in the runs' order, so that the table is the same however the threads ran.
    Sums all;
    std::array<Sums, Pictures> byPicture;
    std::array<std::vector<const Frame*>, Pictures> framesOf;
    std::size_t frameCount = 0;
    for (const Run& run : runs) {
        all.Add(run.sums);
        byPicture[static_cast<std::size_t>(run.kind)].Add(run.sums);
        for (const Frame& f : run.frames)
            framesOf[static_cast<std::size_t>(run.kind)].push_back(&f);
        frameCount += run.frames.size();
    }
    const auto fitted = Solve(all);
    const ShrinkTable plain = PlainShrink();

    std::printf("// SPDX-License-Identifier: GPL-3.0-or-later\n");
    std::printf("// Generated by bench/picture_shrink_fit; see picture_denoiser.h.\n");
    std::printf(
        "// The shrink of frequency f = 8 v + u (v down, u across) at the Wiener gains 0, "
        "1/2 and 1,\n// fitted on %zu frames of %d pictures at 11-13 dB in the passband. "
        "Each picture left out in\n// turn, its mean correlation with the plain shrink "
        "and with the one fitted on the others:\n",
        frameCount, Pictures);
    for (int k = 0; k < Pictures; ++k) {
        Sums others;
        for (int o = 0; o < Pictures; ++o)
            if (o != k)
                others.Add(byPicture[static_cast<std::size_t>(o)]);
        const auto out = Solve(others);
        std::printf("// %-10s %.4f -> %.4f (fitted on all: %.4f)\n", KindNames[k],
                    MeanCorrelation(framesOf[static_cast<std::size_t>(k)], plain),
                    MeanCorrelation(framesOf[static_cast<std::size_t>(k)], out),
                    MeanCorrelation(framesOf[static_cast<std::size_t>(k)], fitted));
    }
    std::printf("constexpr float FittedShrinkPoints[%d][%d] = {\n", Cells, ShrinkPoints);
    for (int v = 0; v < DenoiseBlock; ++v) {
        std::printf("    // v = %d, u = 0 .. 7\n", v);
        for (int u = 0; u < DenoiseBlock; ++u) {
            const auto f = static_cast<std::size_t>(v * DenoiseBlock + u);
            std::printf("    {");
            for (int p = 0; p < ShrinkPoints; ++p)
                std::printf("%s%.5ff", p == 0 ? "" : ", ",
                            static_cast<double>(fitted[static_cast<std::size_t>(p)][f]));
            std::printf("},\n");
        }
    }
    std::printf("};\n");
    return 0;
}
