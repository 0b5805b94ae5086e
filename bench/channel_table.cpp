// The quality table: the exact and the robust receiver over the channel simulator, each channel
// over several seeds and pictures. For each channel it prints the exact receiver's median
// correlation, the robust receiver's median correlation and grey bias (pictures from the 5th
// frame on) and the last picture's correlation with frame averaging over 8 frames, each as the
// mean over the runs with the worst run in brackets, beside the goal.
//
//   channel_table            the table (under two minutes)
//   channel_table --quick        one seed per picture
//   channel_table --structured   the structured test picture alone
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/channel/quality.h"

namespace {

using namespace nimbrel::channel;

struct Row {
    const char* name;
    Channel channel;
    const char* robustGoal;   // median correlation of the robust receiver
    const char* averageGoal;  // last frame with averaging over 8 frames; "" for none
    bool ramp = false;        // sent with the grey test ramp instead of the test pictures
    // The scene changes to another test picture at this frame; the averaging column then shows
    // the first picture of the new scene.
    int changeAt = -1;
};

Channel Snr(double db) {
    Channel c;
    c.snrDb = db;
    return c;
}
Channel Ppm(double ppm) {
    Channel c;
    c.ppm = ppm;
    return c;
}
Channel Tuning(double hz) {
    Channel c;
    c.tuningHz = hz;
    return c;
}

PictureKind NextPicture(PictureKind kind) {
    switch (kind) {
        case PictureKind::Structured:
            return PictureKind::Portrait;
        case PictureKind::Portrait:
            return PictureKind::Blocks;
        default:
            return PictureKind::Structured;
    }
}

std::vector<Row> Rows() {
    Channel mixed = Snr(10);
    mixed.tuningHz = 50;
    mixed.ppm = 300;
    Channel clicks;
    clicks.clicksPerSecond = 20;
    Channel low;
    low.level = 0.05;
    Channel lower;
    lower.level = 0.02;
    Channel clipped;
    clipped.level = 4.0;
    return {
        {"clean", {}, ">= 0.94, bias <= 4", ""},
        {"grey test ramp, clean", {}, "in place from frame 2", "", true},
        {"18 dB", Snr(18), "", ""},
        {"15 dB", Snr(15), "", ""},
        {"12 dB", Snr(12), ">= 0.80", ">= 0.95"},
        {"9 dB", Snr(9), ">= 0.70", ">= 0.90"},
        {"6 dB", Snr(6), ">= 0.54", ">= 0.80"},
        {"3 dB", Snr(3), ">= 0.35", ">= 0.65"},
        {"0 dB", Snr(0), "in place", ">= 0.45"},
        {"+500 ppm", Ppm(500), "", ""},
        {"-500 ppm", Ppm(-500), "", ""},
        {"+2000 ppm", Ppm(2000), ">= 0.93", ""},
        {"-2000 ppm", Ppm(-2000), ">= 0.93", ""},
        {"+50 Hz", Tuning(50), "", ""},
        {"-100 Hz", Tuning(-100), "", ""},
        {"+150 Hz", Tuning(150), "", ""},
        {"+200 Hz", Tuning(200), ">= 0.93, bias <= 4", ""},
        {"-200 Hz", Tuning(-200), ">= 0.93, bias <= 4", ""},
        {"10 dB + 50 Hz + 300 ppm", mixed, ">= 0.75", ">= 0.90"},
        {"20 clicks a second", clicks, ">= 0.90", ""},
        {"level x0.05", low, ">= 0.93", ""},
        {"level x0.02", lower, "", ""},
        {"level x4 (hard clipping)", clipped, "", ""},
        {"12 dB, scene change at frame 13 (averaging: its first picture)", Snr(12), "", "at once",
         false, 12},
    };
}

struct Cell {
    std::vector<double> values;
    std::vector<double> biases;
    std::vector<double> inPlace;
    int settledFrom = 0;  // the latest first frame, over the runs, from which all are in place

    void Add(double v, double bias, double placed, int from = 0) {
        values.push_back(v);
        biases.push_back(bias);
        inPlace.push_back(placed);
        settledFrom = (from < 0 || settledFrom < 0) ? -1 : std::max(settledFrom, from);
    }
    static double Mean(const std::vector<double>& v) {
        double s = 0;
        for (double x : v)
            s += x;
        return v.empty() ? 0.0 : s / static_cast<double>(v.size());
    }
    std::string Text(bool withBias, bool withSettling = false) const {
        char text[96];
        const double worst = values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
        int n = std::snprintf(text, sizeof text, "%.2f [%.2f]", Mean(values), worst);
        if (withBias)
            n += std::snprintf(text + n, sizeof text - n, " (%+.1f)", Mean(biases));
        n += std::snprintf(text + n, sizeof text - n, " %3.0f%%", 100.0 * Mean(inPlace));
        if (withSettling && settledFrom >= 0)
            std::snprintf(text + n, sizeof text - n, ", in place from frame %d", settledFrom + 1);
        else if (withSettling)
            std::snprintf(text + n, sizeof text - n, ", not yet in place");
        return text;
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, structuredOnly = false;
    for (int i = 1; i < argc; ++i) {
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
        structuredOnly = structuredOnly || std::strcmp(argv[i], "--structured") == 0;
    }
    const std::vector<std::uint32_t> seeds =
        quick ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{1, 2, 3};
    const std::vector<PictureKind> pictures =
        structuredOnly ? std::vector<PictureKind>{PictureKind::Structured}
                       : std::vector<PictureKind>{PictureKind::Structured, PictureKind::Portrait,
                                                  PictureKind::Blocks};
    const auto start = std::chrono::steady_clock::now();

    std::printf(
        "Mean over %zu seeds x %zu pictures, [worst run], (grey bias), share of pictures "
        "in place; pictures from the 5th frame on.\n\n",
        seeds.size(), pictures.size());
    std::printf(
        "| channel | exact receiver | robust: median correlation (bias) | goal "
        "| --average 8: last frame | goal |\n|---|---|---|---|---|---|\n");
    for (const Row& row : Rows()) {
        Cell exact, robustCell, averaged;
        for (PictureKind picture :
             row.ramp ? std::vector<PictureKind>{PictureKind::Ramp} : pictures) {
            for (std::uint32_t seed : seeds) {
                ChannelCase c;
                c.name = row.name;
                c.channel = row.channel;
                c.channel.seed = seed;
                c.picture = picture;
                c.frames = row.ramp ? 40 : 12;
                c.changeAt = row.changeAt;
                c.changeTo = NextPicture(picture);
                const Quality e = Measure(c, ReceiverKind::Exact);
                exact.Add(e.medianCorrelation, e.medianBias, e.inPlaceShare, e.inPlaceFrom);
                const Quality r = Measure(c, ReceiverKind::Robust);
                robustCell.Add(r.medianCorrelation, r.medianBias, r.inPlaceShare, r.inPlaceFrom);
                if (row.averageGoal[0] != '\0') {
                    c.frames = 20;
                    nimbrel::robust::Options averaging;
                    averaging.average = 8;
                    const Quality a = Measure(c, ReceiverKind::Robust, averaging);
                    FrameQuality shown = a.last;
                    for (const FrameQuality& f : a.frames)
                        if (f.sentFrame == row.changeAt)
                            shown = f;
                    averaged.Add(shown.correlation, shown.greyBias, shown.inPlace ? 1.0 : 0.0);
                }
            }
        }
        std::printf("| %s | %s | %s | %s | %s | %s |\n", row.name,
                    exact.Text(false, row.ramp).c_str(), robustCell.Text(true, row.ramp).c_str(),
                    row.robustGoal, row.averageGoal[0] != '\0' ? averaged.Text(true).c_str() : "",
                    row.averageGoal);
        std::fflush(stdout);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\n%.1f s\n", seconds);
    return 0;
}
