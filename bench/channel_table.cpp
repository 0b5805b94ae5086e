// SPDX-License-Identifier: GPL-3.0-or-later
// The quality table: the exact and the robust receiver over the channel simulator, each channel
// over several seeds and pictures. For each channel it prints the exact receiver's median
// correlation, the robust receiver's median correlation and grey bias (pictures from the 5th
// frame on) and the last picture's correlation with frame averaging over 8 frames, each as the
// mean over the runs with the worst run in brackets, beside the goal; then the robust
// receiver's clock reading, how steadily its pictures are placed and when its first picture
// comes. Inputs with no picture signal at all are received for minutes, and the table counts
// the pictures and the "locked" reports they gave.
//
// The exact receiver's column scores its picture against what it gives at its best (the grey a
// settled exact receiver shows for each sent sample, at the best line offset); --even adds a
// column that scores it as the robust receiver is scored: brought into the sent picture's layout
// and compared, where it stands, with the sent picture itself.
//
//   channel_table                  the whole table
//   channel_table WORD...          the rows whose name contains one of the words (any case)
//   channel_table --quick          one seed per picture
//   channel_table --structured     the structured test picture alone
//   channel_table --minutes M      minutes of each signal-less input (10)
//   channel_table --threads N      runs at once (6)
//   channel_table --photos PATH... the rows from "in the passband" on with these pictures (files
//                                  or folders of them, read and reduced as a picture file to
//                                  send is) in place of the generated scenes; row words go
//                                  before --photos
//   channel_table --by-picture     then the rows from "in the passband" on picture by picture
//   channel_table --even           the column "exact vs sent" too (and in --by-picture), with
//                                  "best placed": the exact picture against the sent one where
//                                  it fits best (its blur and noise counted, its placement not)
//   channel_table --decimals N     correlations with N decimals (2)
//   channel_table --seeds FIRST N  seeds FIRST .. FIRST + N - 1 (1 3), for a look at runs that
//                                  were not the ones a change was made on
//   channel_table --placements     then, run by run, each robust picture's placement (its best
//                                  column shift; "!" where it is not within one sent column of
//                                  the picture before, "?" before the clock is measured)
#include <QCoreApplication>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/tx/synthesiser.h"
#include "image_io/image_io.h"
#include "tests/channel/quality.h"

namespace {

using namespace nimbrel::channel;

enum class RowKind {
    Pictures,    // the test pictures (the first rows: 12 frames, averaging over 20)
    Photos,      // the test pictures and the photo-like scenes, 20 frames
    Ramp,        // the grey test ramp, 40 frames
    SignalLess,  // no picture signal: minutes of what the channel adds alone
};

struct Row {
    const char* name;
    Channel channel;
    const char* robustGoal;   // of the robust receiver, single frame
    const char* averageGoal;  // last frame with averaging over 8 frames; "" for no column
    RowKind kind = RowKind::Pictures;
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
// Noise inside the SSB receiver's passband, SNR in 3 kHz.
Channel Passband(double db) {
    Channel c = Snr(db);
    c.noise = NoiseKind::Passband;
    return c;
}
Channel Faded(FadingPreset preset, double db) {
    Channel c = Passband(db);
    c.fading = Watterson(preset);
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

    Channel noEcho = Faded(FadingPreset::Poor, 20);
    noEcho.fading.delayMs = 0;
    Channel poorMixed = Faded(FadingPreset::Poor, 10);
    poorMixed.tuningHz = 60;
    poorMixed.ppm = 300;
    Channel ssb;
    ssb.ssbFilter = true;
    Channel ssbNoisy = Passband(12);
    ssbNoisy.ssbFilter = true;
    Channel opus16;
    opus16.codec = Codec::Opus16kHz;
    Channel opus8;
    opus8.codec = Codec::Opus8kHz;
    Channel webSdr = Passband(20);
    webSdr.ssbFilter = true;
    webSdr.codec = Codec::Opus16kHz;
    Channel carrier = Passband(20);
    carrier.carrierLevel = 0.3;
    Channel speech = Passband(20);
    speech.speechLevel = 0.5;

    // Signal-less inputs, at the audio level an SSB radio's AGC gives noise between signals.
    Channel white = Snr(3);
    Channel band = Passband(0);
    Channel pink = Snr(3);
    pink.noise = NoiseKind::Pink;
    Channel bandCarrier = Passband(6);
    bandCarrier.carrierLevel = 0.5;
    // Someone tuning up on the frequency: a strong carrier right on the sync tone.
    Channel tuneUp = Passband(30);
    tuneUp.carrierHz = 1200;
    tuneUp.carrierLevel = 1.0;
    Channel talk = Passband(20);
    talk.speechLevel = 1.0;
    talk.ssbFilter = true;

    const auto P = RowKind::Photos;
    const auto S = RowKind::SignalLess;
    return {
        {"clean", {}, ">= 0.94, bias <= 4", ""},
        {"grey test ramp, clean",
         {},
         "in place from frame 2; zigzag rms < 2, edges within 8",
         "",
         RowKind::Ramp},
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
         RowKind::Pictures, 12},

        {"20 dB in the passband", Passband(20), ">= 0.92, above exact", "-", P},
        {"12 dB in the passband", Passband(12), ">= 0.85, above exact by 0.05", ">= 0.93", P},
        {"6 dB in the passband", Passband(6), ">= 0.70, above exact by 0.05", ">= 0.88", P},
        {"3 dB in the passband", Passband(3), ">= 0.60, above exact by 0.05", ">= 0.85", P},
        {"0 dB in the passband", Passband(0), ">= 0.45, above exact by 0.05", ">= 0.78", P},
        {"-3 dB in the passband", Passband(-3), "locked, >= 90% of frames", ">= 0.55", P},
        {"CCIR good, 10 dB", Faded(FadingPreset::Good, 10), ">= 0.78", ">= 0.88", P},
        {"CCIR moderate, 15 dB", Faded(FadingPreset::Moderate, 15), "", "", P},
        {"CCIR poor, 20 dB", Faded(FadingPreset::Poor, 20), ">= 0.72, clock within 50 ppm", "", P},
        {"CCIR poor without the echo delay, 20 dB", noEcho, "", "", P},
        {"CCIR disturbed, 20 dB", Faded(FadingPreset::Disturbed, 20),
         ">= 0.50, clock within 100 ppm", "", P},
        {"CCIR flutter, 20 dB", Faded(FadingPreset::Flutter, 20), "", "", P},
        {"CCIR poor, 10 dB + 60 Hz + 300 ppm", poorMixed, ">= 0.60, clock within 60 ppm of 300", "",
         P},
        {"SSB filter, clean", ssb, ">= 0.93", "", P},
        {"SSB filter, 12 dB in the passband", ssbNoisy, "", "", P},
        {"Opus 16 kbit/s at 16 kHz", opus16, ">= 0.85", "", P},
        {"Opus 16 kbit/s at 8 kHz", opus8, "", "", P},
        {"web SDR: SSB filter, 20 dB, Opus 16 kbit/s", webSdr, "", "", P},
        {"20 dB + a carrier at 1195 Hz (x0.3)", carrier, "", "", P},
        {"20 dB + speech (peak x0.5)", speech, "", "", P},

        {"no signal: white noise", white, "0 pictures", "0 pictures", S},
        {"no signal: noise in the passband", band, "0 pictures", "0 pictures", S},
        {"no signal: pink noise", pink, "0 pictures", "0 pictures", S},
        {"no signal: passband noise + a carrier at 1195 Hz", bandCarrier, "0 pictures",
         "0 pictures", S},
        {"no signal: a strong carrier at 1200 Hz, 30 dB", tuneUp, "0 pictures", "0 pictures", S},
        {"no signal: speech through the SSB filter", talk, "0 pictures", "0 pictures", S},
    };
}

// Everything one run (a row, a picture, a seed) measured.
struct Run {
    bool done = false;
    Quality exact, robust, averaged;
    Quality exactVsSent;  // with --even
    Quality exactBestPlaced;  // with --even: against the sent picture where it fits best
    FrameQuality shown;  // the averaging column's picture
    SignalLessResult exactIdle, robustIdle, averagedIdle;
    bool skipped = false;  // speech asked for without espeak-ng
};

double Mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}
// Decimals of the correlation cells (--decimals).
int Decimals = 2;

double Worst(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}
double Largest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

template <typename... A>
std::string Format(const char* format, A... a) {
    char text[160];
    std::snprintf(text, sizeof text, format, a...);
    return text;
}

// A correlation cell: mean [worst], optionally the bias, the share in place and the settling.
std::string CorrelationCell(const std::vector<const Quality*>& runs, bool withBias,
                            bool withSettling) {
    std::vector<double> values, biases, placed;
    int settledFrom = 0;
    for (const Quality* q : runs) {
        values.push_back(q->medianCorrelation);
        biases.push_back(q->medianBias);
        placed.push_back(q->inPlaceShare);
        settledFrom =
            (q->inPlaceFrom < 0 || settledFrom < 0) ? -1 : std::max(settledFrom, q->inPlaceFrom);
    }
    std::string text = Format("%.*f [%.*f]", Decimals, Mean(values), Decimals, Worst(values));
    if (withBias)
        text += Format(" (%+.1f)", Mean(biases));
    text += Format(" %3.0f%%", 100.0 * Mean(placed));
    if (withSettling)
        text += settledFrom >= 0 ? Format(", in place from frame %d", settledFrom + 1)
                                 : std::string(", not yet in place");
    return text;
}

bool Matches(const char* name, const std::vector<std::string>& words) {
    if (words.empty())
        return true;
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string word : words) {
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// A real photograph given with --photos, as the transmitter sends it.
struct Photo {
    std::string name;
    nimbrel::TxPicture picture{};
};

// What a run sends: a generated picture, or a photograph in its place.
struct Scene {
    PictureKind kind = PictureKind::Structured;
    const Photo* photo = nullptr;
};

struct Job {
    const Row* row;
    Scene scene;
    std::uint32_t seed;
    Run* run;
};

void Measure(const Job& job, double signalLessMinutes, bool even) {
    const Row& row = *job.row;
    Run& run = *job.run;
    Channel channel = row.channel;
    channel.seed = job.seed;
    if (channel.speechLevel > 0 && !SpeechAvailable()) {
        run.skipped = true;
        run.done = true;
        return;
    }
    nimbrel::robust::Options averaging;
    averaging.average = 8;

    if (row.kind == RowKind::SignalLess) {
        const auto count = static_cast<std::size_t>(signalLessMinutes * 60 * nimbrel::SampleRate);
        const std::vector<std::uint8_t> bytes = SignalLess(channel, count);
        run.exactIdle = ReceiveExact(bytes);
        run.robustIdle = ReceiveRobust(bytes);
        run.averagedIdle = ReceiveRobust(bytes, averaging);
        run.done = true;
        return;
    }

    ChannelCase c;
    c.name = row.name;
    c.channel = channel;
    c.picture = job.scene.kind;
    c.frames = row.kind == RowKind::Ramp ? 40 : row.kind == RowKind::Photos ? 20 : 12;
    c.changeAt = row.changeAt;
    c.changeTo = NextPicture(job.scene.kind);
    const auto transmission = [&](const ChannelCase& k) {
        if (job.scene.photo == nullptr)
            return CaseTransmission(k);
        const nimbrel::TxPicture& photo = job.scene.photo->picture;
        return k.changeAt < 0 ? Transmission::Still(photo, k.frames)
                              : Transmission::SceneChange(photo, MakePicture(k.changeTo), k.frames,
                                                          k.changeAt);
    };
    const Transmission tx = transmission(c);
    const std::vector<std::uint8_t> bytes = Simulate(tx, c.channel);
    run.exact = MeasureExact(bytes, tx, c.channel);
    if (even)
    {
        run.exactVsSent = MeasureExact(bytes, tx, c.channel, ExactReference::SentPicture);
        run.exactBestPlaced =
            MeasureExact(bytes, tx, c.channel, ExactReference::SentPictureBestPlaced);
    }
    run.robust = MeasureRobust(bytes, tx, c.channel);
    if (row.averageGoal[0] != '\0') {
        if (row.kind == RowKind::Photos) {
            run.averaged = MeasureRobust(bytes, tx, c.channel, averaging);
        } else {
            // The first rows' averaging column: the same channel over 20 frames.
            c.frames = 20;
            const Transmission longer = transmission(c);
            run.averaged = MeasureRobust(longer, c.channel, averaging);
        }
        run.shown = run.averaged.last;
        for (const FrameQuality& f : run.averaged.frames)
            if (f.sentFrame == row.changeAt)
                run.shown = f;
    }
    run.done = true;
}

// The robust receiver's clock, placement and first picture over the runs of a row.
std::string TimingCell(const std::vector<const Run*>& runs) {
    std::vector<double> clocks, errors, steady, delivered, first, measured;
    for (const Run* r : runs) {
        clocks.push_back(r->robust.medianClockPpm);
        errors.push_back(r->robust.worstClockError);
        measured.push_back(r->robust.clockMeasuredShare);
        steady.push_back(r->robust.steadyShare);
        delivered.push_back(r->robust.deliveredShare);
        first.push_back(r->robust.firstPicture < 0 ? 1e9 : r->robust.firstPicture + 1.0);
    }
    std::sort(clocks.begin(), clocks.end());
    // The clock's error counts the pictures it was measured for: before that the receiver says
    // it is measuring. How many were (mean over the runs [worst run]) tells how soon that was.
    std::string text = Format("%+.0f ppm (error <= %.0f; measured %.0f%% [%.0f%%])",
                              clocks[clocks.size() / 2], Largest(errors), 100 * Mean(measured),
                              100 * Worst(measured));
    text += Format(" | %.0f%% [%.0f%%]", 100 * Mean(steady), 100 * Worst(steady));
    const double latest = Largest(first);
    text += latest >= 1e9
                ? std::string(" | none in a run")
                : Format(" | frame %.0f, %.0f%% of frames", latest, 100 * Mean(delivered));
    return text;
}

// The clean ramp's column-to-column zigzag and its edge columns, robust receiver, pictures
// from the 5th frame on.
std::string RampCell(const std::vector<const Run*>& runs) {
    std::vector<double> zigzag, first, last;
    for (const Run* r : runs)
        for (const FrameQuality& f : r->robust.frames)
            if (f.sentFrame >= 4) {
                zigzag.push_back(f.zigzagRms);
                first.push_back(f.firstColumnDeviation);
                last.push_back(f.lastColumnDeviation);
            }
    const auto worstAbs = [](const std::vector<double>& v) {
        double w = 0;
        for (double x : v)
            w = std::abs(x) > std::abs(w) ? x : w;
        return w;
    };
    return Format("zigzag rms %.1f [%.1f], first column %+.0f, last column %+.0f", Mean(zigzag),
                  Largest(zigzag), worstAbs(first), worstAbs(last));
}

// The rows from "in the passband" on, one column a picture: each receiver's median correlation
// from the 5th frame on, the mean over the seeds (runs are laid out picture by picture); with
// even, the exact receiver against the sent picture between the two.
void PrintByPicture(const std::vector<Row>& rows, const std::vector<std::vector<Scene>>& scenes,
                    const std::vector<std::vector<Run>>& runs, bool even) {
    bool header = false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].kind != RowKind::Photos || scenes[r].empty())
            continue;
        const std::size_t perScene = runs[r].size() / scenes[r].size();
        if (!header) {
            std::printf("\nPicture by picture: %s, mean over the seeds.\n\n| channel |",
                        even ? "exact / exact vs sent / robust" : "exact / robust");
            for (const Scene& scene : scenes[r])
                std::printf(" %s |", scene.photo != nullptr
                                         ? scene.photo->name.c_str()
                                         : std::string(PictureName(scene.kind)).c_str());
            std::printf("\n|---|");
            for (std::size_t k = 0; k < scenes[r].size(); ++k)
                std::printf("---|");
            std::printf("\n");
            header = true;
        }
        std::printf("| %s |", rows[r].name);
        for (std::size_t k = 0; k < scenes[r].size(); ++k) {
            std::vector<double> exact, vsSent, robust;
            for (std::size_t i = k * perScene; i < (k + 1) * perScene; ++i)
                if (runs[r][i].done && !runs[r][i].skipped) {
                    exact.push_back(runs[r][i].exact.medianCorrelation);
                    vsSent.push_back(runs[r][i].exactVsSent.medianCorrelation);
                    robust.push_back(runs[r][i].robust.medianCorrelation);
                }
            if (exact.empty())
                std::printf(" |");
            else if (even)
                std::printf(" %.2f / %.2f / %.2f |", Mean(exact), Mean(vsSent), Mean(robust));
            else
                std::printf(" %.2f / %.2f |", Mean(exact), Mean(robust));
        }
        std::printf("\n");
    }
}

// Run by run, where the robust receiver placed each picture from the 5th frame on: its best
// column shift against the sent picture, as the placement column counts them.
void PrintPlacements(const std::vector<Row>& rows, const std::vector<std::vector<Scene>>& scenes,
                     const std::vector<std::vector<Run>>& runs,
                     const std::vector<std::uint32_t>& seeds) {
    std::printf("\nPlacements (picture columns; ! not within one sent column of the picture "
                "before, ? clock not yet measured):\n");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].kind == RowKind::SignalLess || scenes[r].empty())
            continue;
        const std::size_t perScene = runs[r].size() / scenes[r].size();
        for (std::size_t i = 0; i < runs[r].size(); ++i) {
            const Run& run = runs[r][i];
            if (!run.done || run.skipped)
                continue;
            const Scene& scene = scenes[r][i / perScene];
            std::printf("%s / %s / seed %u (%.0f%%):", rows[r].name,
                        scene.photo != nullptr ? scene.photo->name.c_str()
                                               : std::string(PictureName(scene.kind)).c_str(),
                        seeds[i % perScene], 100 * run.robust.steadyShare);
            const FrameQuality* before = nullptr;
            for (const FrameQuality& f : run.robust.frames) {
                if (f.sentFrame < 4)
                    continue;
                const bool steady = before == nullptr || SteadyAfter(f, *before);
                std::printf(" %d:%+d%s%s", f.sentFrame + 1, f.offset, steady ? "" : "!",
                            f.clockMeasured ? "" : "?");
                before = &f;
            }
            std::printf("\n");
        }
    }
}

// Reads the photographs given with --photos, each file as the transmitter reads a picture file
// to send (the loading and the reduction of nimbrel-cli's encode), a folder's files in name
// order. A file whose name is not that of a picture format (a README beside the pictures) is
// passed over with a note; a picture that cannot be used stops the table, as a photo silently
// left out would change the figures unseen.
bool LoadPhotos(const std::vector<std::string>& paths, std::vector<Photo>& photos,
                std::string& problem) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code error;
        if (!fs::is_directory(path, error)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> inFolder;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file(error))
                inFolder.push_back(it->path().string());
        if (error) {
            problem = path + ": " + error.message();
            return false;
        }
        std::sort(inFolder.begin(), inFolder.end());
        files.insert(files.end(), inFolder.begin(), inFolder.end());
    }
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const std::string& file : files) {
        std::string suffix = fs::path(file).extension().string();
        if (!suffix.empty())
            suffix.erase(0, 1);
        for (char& c : suffix)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!formats.contains(QByteArray::fromStdString(suffix))) {
            std::fprintf(stderr, "channel_table: %s is not a picture file; passed over\n",
                         file.c_str());
            continue;
        }
        nimbrel::TxFrameStore store;
        std::string why;
        if (!nimbrel::cli::LoadTxPicture(file, store, why)) {
            problem = file + ": " + why;
            return false;
        }
        Photo photo;
        photo.name = fs::path(file).filename().string();
        for (std::size_t i = 0; i < photo.picture.size(); ++i)
            photo.picture[i] = store.At(i);
        photos.push_back(std::move(photo));
    }
    if (photos.empty()) {
        problem = "no picture among the files given with --photos";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, structuredOnly = false, byPicture = false, even = false;
    bool placements = false;
    std::uint32_t firstSeed = 1, seedCount = 3;
    double minutes = 10;
    unsigned threads = 6;
    std::vector<std::string> words, photoPaths;
    bool photosGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--photos") == 0) {
            photosGiven = true;
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                photoPaths.emplace_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--by-picture") == 0)
            byPicture = true;
        else if (std::strcmp(argv[i], "--even") == 0)
            even = true;
        else if (std::strcmp(argv[i], "--decimals") == 0 && i + 1 < argc)
            Decimals = std::clamp(std::atoi(argv[++i]), 1, 4);
        else if (std::strcmp(argv[i], "--placements") == 0)
            placements = true;
        else if (std::strcmp(argv[i], "--seeds") == 0 && i + 2 < argc) {
            firstSeed = static_cast<std::uint32_t>(std::max(0, std::atoi(argv[++i])));
            seedCount = static_cast<std::uint32_t>(std::max(1, std::atoi(argv[++i])));
        }
        else if (std::strcmp(argv[i], "--structured") == 0)
            structuredOnly = true;
        else if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else
            words.emplace_back(argv[i]);
    }
    std::vector<Photo> photos;
    if (photosGiven) {
        if (photoPaths.empty()) {
            std::fprintf(stderr, "channel_table: --photos needs picture files or folders\n");
            return 2;
        }
        // Qt's image plugins (JPEG and others) are found through the application object.
        int qtArgc = 1;
        QCoreApplication app(qtArgc, argv);
        std::string problem;
        if (!LoadPhotos(photoPaths, photos, problem)) {
            std::fprintf(stderr, "channel_table: %s\n", problem.c_str());
            return 1;
        }
    }
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t k = 0; k < (quick ? 1 : seedCount); ++k)
        seeds.push_back(firstSeed + k);
    const auto scenesFor = [&](RowKind kind) -> std::vector<Scene> {
        if (kind == RowKind::Ramp || kind == RowKind::SignalLess)
            return {{PictureKind::Ramp}};
        if (kind == RowKind::Photos && !photos.empty()) {
            std::vector<Scene> scenes;
            for (const Photo& photo : photos)
                scenes.push_back({PictureKind::Structured, &photo});
            return scenes;
        }
        if (structuredOnly)
            return {{PictureKind::Structured}};
        if (kind == RowKind::Photos)
            return {{PictureKind::Structured},
                    {PictureKind::Portrait},
                    {PictureKind::Landscape},
                    {PictureKind::Face},
                    {PictureKind::Street}};
        return {{PictureKind::Structured}, {PictureKind::Portrait}, {PictureKind::Blocks}};
    };
    const auto start = std::chrono::steady_clock::now();

    std::vector<Row> rows;
    for (const Row& row : Rows())
        if (Matches(row.name, words))
            rows.push_back(row);
    // Every run of every row, measured by a few threads in turn: the longest (signal-less) first.
    std::vector<std::vector<Run>> runs(rows.size());
    std::vector<std::vector<Scene>> rowScenes(rows.size());
    std::vector<Job> jobs;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<Scene>& scenes = rowScenes[r] = scenesFor(rows[r].kind);
        const std::vector<std::uint32_t> rowSeeds =
            rows[r].kind == RowKind::SignalLess ? std::vector<std::uint32_t>{1} : seeds;
        runs[r].resize(scenes.size() * rowSeeds.size());
        std::size_t k = 0;
        for (const Scene& scene : scenes)
            for (std::uint32_t seed : rowSeeds)
                jobs.push_back({&rows[r], scene, seed, &runs[r][k++]});
    }
    std::stable_partition(jobs.begin(), jobs.end(),
                          [](const Job& j) { return j.row->kind == RowKind::SignalLess; });
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::min<std::size_t>(threads, jobs.size()); ++t)
        workers.emplace_back([&] {
            for (std::size_t j = next++; j < jobs.size(); j = next++)
                Measure(jobs[j], minutes, even);
        });
    for (std::thread& w : workers)
        w.join();

    std::string photoRows = "5 pictures (3 photo-like)";
    if (!photos.empty()) {
        photoRows = Format("%zu real photographs in place of the generated scenes", photos.size());
    }
    std::printf(
        "Mean over %zu seeds x the pictures, [worst run], (grey bias), share of pictures in "
        "place; pictures from the 5th frame on. First rows: 3 test pictures, 12 frames "
        "(averaging: 20); rows from \"in the passband\" on: %s, 20 "
        "frames. Signal-less inputs: %.0f minutes each.\n",
        seeds.size(), photoRows.c_str(), minutes);
    if (!photos.empty()) {
        std::string names;
        for (const Photo& photo : photos)
            names += (names.empty() ? "" : ", ") + photo.name;
        std::printf("Photographs, sent as the transmitter sends a picture file: %s.\n",
                    names.c_str());
    }
    std::printf("\n");
    // The extra column sits beside the exact receiver's own, in every row.
    const char* const evenCell = even ? " |" : "";
    std::printf(
        "| channel | exact receiver |%s robust: median correlation (bias) | goal "
        "| --average 8: last frame | goal | robust: clock (worst error once measured; share of pictures measured) | placed within 1 "
        "column of the picture before | first picture |\n"
        "|---|---|%s---|---|---|---|---|---|---|\n",
        even ? " exact vs sent (bias) |" : "", even ? "---|" : "");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        std::vector<const Run*> measured;
        for (const Run& run : runs[r])
            if (run.done && !run.skipped)
                measured.push_back(&run);
        if (measured.empty()) {
            std::printf("| %s | espeak-ng is not installed |%s | %s | | %s | | | |\n", row.name,
                        evenCell, row.robustGoal, row.averageGoal);
            continue;
        }
        if (row.kind == RowKind::SignalLess) {
            const Run& run = *measured.front();
            std::printf(
                "| %s | %d frame syncs |%s %d pictures, \"locked\" %d times (%.0f s) | %s "
                "| %d pictures | %s | | | |\n",
                row.name, run.exactIdle.pictures, evenCell, run.robustIdle.pictures,
                run.robustIdle.lockReports, run.robustIdle.lockedSeconds, row.robustGoal,
                run.averagedIdle.pictures, row.averageGoal);
            continue;
        }
        std::vector<const Quality*> exact, vsSent, robust;
        std::vector<double> shown, bestPlaced;
        for (const Run* run : measured) {
            exact.push_back(&run->exact);
            vsSent.push_back(&run->exactVsSent);
            bestPlaced.push_back(run->exactBestPlaced.medianCorrelation);
            robust.push_back(&run->robust);
            shown.push_back(run->shown.correlation);
        }
        const bool ramp = row.kind == RowKind::Ramp;
        std::string averaged;
        if (row.averageGoal[0] != '\0' && std::strcmp(row.averageGoal, "-") != 0)
            averaged = Format("%.2f [%.2f]", Mean(shown), Worst(shown));
        // The three timing figures, each in its column.
        const std::string timing = TimingCell(measured);
        std::string robustCell = CorrelationCell(robust, true, ramp);
        if (ramp)
            robustCell += "; " + RampCell(measured);
        const std::string vsSentCell =
            even ? Format(" %s; best placed %.*f [%.*f] |", CorrelationCell(vsSent, true, ramp).c_str(),
                          Decimals, Mean(bestPlaced), Decimals, Worst(bestPlaced))
                 : std::string();
        std::printf("| %s | %s |%s %s | %s | %s | %s | %s |\n", row.name,
                    CorrelationCell(exact, false, ramp).c_str(), vsSentCell.c_str(),
                    robustCell.c_str(), row.robustGoal, averaged.c_str(), row.averageGoal,
                    timing.c_str());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (byPicture)
        PrintByPicture(rows, rowScenes, runs, even);
    if (placements)
        PrintPlacements(rows, rowScenes, runs, seeds);
    std::printf("\n%.1f s\n", seconds);
    return 0;
}
