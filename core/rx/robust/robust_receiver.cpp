// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver; see robust_receiver.h. The stages, in signal order: front end (click clamp
// and the two discriminators), burst correlator, frame tracker (flywheel, clock and tuning), line
// timing, picture sampler, frame averager. This file only moves samples and frames between them.
//
// A frame is assembled once its last line has come out of the demodulator, from the phase steps
// kept in a ring of two frames: line timing fits all of its line pulses, the sampler reads its
// columns, and the averager makes the picture.
#include "core/rx/robust/robust_receiver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "core/rx/robust/burst_correlator.h"
#include "core/rx/robust/frame_averager.h"
#include "core/rx/robust/frame_tracker.h"
#include "core/rx/robust/front_end.h"
#include "core/rx/robust/line_timing.h"
#include "core/rx/robust/picture_denoiser.h"
#include "core/rx/robust/picture_sampler.h"
#include "core/rx/robust/sample_ring.h"

namespace nimbrel::robust {

namespace {

constexpr std::size_t Block = 512;
static_assert(Block <= BurstBlock, "the correlator's powers hold a whole block");
// Samples after a frame's last sample before its last line is fully out of the demodulator
// (its delay, the interpolation and the widest line timing search).
constexpr double AssemblyMargin = DemodulatorDelay + 16;
// Far below the FM threshold frames are timed together from their pulse profiles: when the
// measured signal-to-noise ratio falls below the first figure, until it rises above the second
// (so that the measured ratio's wander does not throw the profiles away).
constexpr double TogetherBelowDb = 2.0;
constexpr double TogetherUntilDb = 3.0;
// Samples either side of a frame's expected start that its pulse profile covers.
constexpr double ProfileRadius = 16.0;
// Until this many profiles are in, a frame's profile lies around its burst, where one was found.
constexpr std::size_t YoungProfiles = 4;
// There the pulses are timed in the narrow discriminator, whose narrow band leaves far less
// noise; its blur shows a pulse this much later than its delay says.
constexpr double ProfileDelay = DiscriminatorDelay + 0.25;
// Above this signal-to-noise ratio line timing weighs the pulses' edge samples less, for lines
// placed where the sender put them whatever the picture beside the pulses; below it, noise
// costs more than that.
constexpr double EdgeWeightFromDb = 35.0;
constexpr double StrongEdgeWeight = 0.55;
// Line timing: how well a frame's pulses must stand out to count as timed.
constexpr double ReliableContrast = 0.2;
// A frame whose pulses do not stand out (a fade, a burst of noise) is still shown when its burst
// scores this well and the frame before it had pulses; noise alone rarely scores so well where
// the flywheel expects a burst.
constexpr float ShownOnBurstScore = 0.25f;
// A recording that ends while its lock waits for confirmation: the frame held is shown when its
// burst and its pulses are both far clearer than noise gives them.
constexpr float ClearBurstScore = 0.5f;
constexpr double ClearContrast = 0.5;
// Samples by which a frame's own fit may differ from the clock's line and still be placed on
// that line.
constexpr double SteadyAgreement = 2.0;
// Once the clock is known a frame's pulses are looked for within PathSearchRadius of the
// clock's line too; how clearly they must stand out there, against what they do near the burst
// or the line and at all (noise searched so widely stands out more than in a narrow search),
// to be taken.
constexpr double OtherPathGain = 1.3;
constexpr double OtherPathContrast = 0.3;
// Samples either side of a frame start that the flywheel predicts searched for its pulses, and
// by which a start found elsewhere may lie off the predicted one and still time the frame (as
// far as a frame's own fit may lie off the clock's line and still go on it; with twice that,
// CCIR disturbed's worst run on the channel table read 0.60 against 0.62).
constexpr double PredictedRadius = 4.0;
constexpr double ExpectedAgreement = 2.0;
// Above this signal-to-noise ratio a run of lines may also go where the frame's own pulses
// stand out most; below it, noise moves those fits too often.
constexpr double CandidatesFromDb = 12.0;
// The peaks of a frame's pulse profile taken for its paths before the clock is known.
constexpr double PeakApart = 5.0;
constexpr float PeakShare = 0.5f;
constexpr std::size_t MaxPeaks = 3;
// Silence fed at the end of a recording to bring the last samples out of the demodulator.
constexpr int FlushSamples = 64;

}  // namespace

// A frame timed while its lock waits for confirmation, shown once the lock is confirmed.
struct HeldFrame {
    GreyFrame grey{}, sharp{};
    int lines = 0;
    double start = 0.0;
    float score = 0.0f;
    double contrast = 0.0;
};

struct State {
    Options options;
    Status status;
    FrontEnd front;
    BurstCorrelator bursts;
    BurstPowers powers;  // the correlator's, for the block in hand
    FrameTracker tracker;
    FrameAverager averager;
    SampleRing<std::int8_t> raw;
    SampleRing<float> step;        // for line timing and the picture
    SampleRing<float> narrowStep;  // for timing frames together
    std::int64_t samples = 0;      // samples taken so far; the next one has this index
    bool pending = false;          // a frame has started and waits for its last line
    BurstEvent frame;
    GreyFrame grey{}, sharp{};  // the frame, and read through the sharper filter for averaging
    Picture picture{};
    std::vector<HeldFrame> held;
    int filter = -1;         // the picture filter in use, from the bank
    int sharpFilter = -1;    // and the one for the average shown
    int scaleFilter = -1;    // the one for the measured ratio, whose grey scale is taken back
    bool lastShown = false;  // the last frame timed was shown
    double spread = 0.0;     // the grey spread of the recent frames read; 0 for none yet
    const std::function<void(DenoiserInput&)>* denoiserInput = nullptr;  // the receiver's
};

namespace {

void Reset(State& s) {
    s.front = FrontEnd{};
    ResetBurstCorrelator(s.bursts);
    s.tracker = FrameTracker{};
    s.averager = FrameAverager{};
    s.raw = SampleRing<std::int8_t>{};
    s.step = SampleRing<float>{};
    s.narrowStep = SampleRing<float>{};
    s.samples = 0;
    s.pending = false;
    s.held.clear();
    s.filter = -1;
    s.sharpFilter = -1;
    s.scaleFilter = -1;
    s.lastShown = false;
    s.spread = 0.0;
    s.status = Status{};
}

inline constexpr double PassbandFilterShiftDb = 6.0;
inline constexpr double PassbandShiftFullBelowDb = 24.0;
inline constexpr double PassbandShiftUntilDb = 30.0;
// On strong signals the filter is chosen for the picture's contrast too (ContrastDb, against
// the pictures the bank is fitted on): ContrastShare of its decibels, limited to
// ContrastLowestDb .. ContrastHighestDb, fading in from ContrastFromDb to ContrastFullFromDb of
// measured ratio. A pale picture of fine detail (a circuit board, grey 215 +- 16) is then read
// smoother and a contrasty one a little sharper: the photographs' rows at 20 dB in the passband,
// through fading, with speech or a carrier and through Opus rise by 0.005-0.01, past the exact
// receiver at 20 dB. The whole ratio, as the noise against the picture alone would have it,
// smooths away too much of such a picture's detail; and on weaker signals (below about 20 dB
// measured, 12 dB in the passband) the noise makes the spread read larger, and the choice cost
// the pale photograph more than it gained (0.82 to 0.64 at 12 dB with the whole ratio).
inline constexpr double ContrastShare = 0.7;
inline constexpr double ContrastLowestDb = -8.0;
inline constexpr double ContrastHighestDb = 2.0;
inline constexpr double ContrastFromDb = 20.0;
inline constexpr double ContrastFullFromDb = 26.0;

// A single frame's picture is denoised (DenoisePicture) with its noise taken out in full up to
// DenoiseFullUntilDb of measured ratio, less and less to none at DenoiseUntilDb, where the
// picture is clean enough as it is. White noise (not confined to an SSB receiver's passband) is
// taken out only far down, at WideNoiseDenoiseShare of its size up to WideDenoiseFullUntilDb and
// none from WideDenoiseUntilDb: its filters read the narrow discriminator too, which leaves less
// noise for its blur, and a denoiser above that smooths away detail (white noise at 6-18 dB
// fell by 0.003-0.009 with it).
inline constexpr double DenoiseFullUntilDb = 22.0;
inline constexpr double DenoiseUntilDb = 32.0;
inline constexpr double WideNoiseDenoiseShare = 0.75;
inline constexpr double WideDenoiseFullUntilDb = 2.0;
inline constexpr double WideDenoiseUntilDb = 6.0;
// The noise is taken out as measured down to DenoiseHarderFromDb, and up to HardestNoiseMultiple
// times over at DenoiseHardestFromDb and below: there, near the FM threshold, the picture is
// mostly noise, and what stands out of it by little is mostly noise too (-3 dB in the passband,
// about 6 dB measured: 0.661 taking it out as measured, 0.685 three times over).
inline constexpr double DenoiseHarderFromDb = 10.0;
inline constexpr double DenoiseHardestFromDb = 6.0;
inline constexpr double HardestNoiseMultiple = 3.0;
// With the denoiser to take out the noise, noise in the passband is read through a sharper
// filter than the ratio alone calls for: DenoisedSharperPerDb for each decibel of measured ratio
// above DenoisedSharperFromDb, at most DenoisedSharperMostDb, scaled as the denoiser's strength.
// The smoother filters blur what the denoiser would keep; at 12 dB in the passband (about 22 dB
// measured) the picture rises from 0.946 to 0.959, where the denoiser alone gives 0.946 too. Far
// below that a sharper read only lets more noise through. Not on a fading channel (the bursts'
// ratio swinging by more than SharperSwingFullDb from frame to frame, none from
// SharperSwingNoneDb): one frame's faded lines are far noisier than the rest, and the sharper
// read cost the fading rows 0.02-0.04.
inline constexpr double DenoisedSharperFromDb = 9.0;
inline constexpr double DenoisedSharperPerDb = 1.2;
inline constexpr double DenoisedSharperMostDb = 15.0;
inline constexpr double SharperSwingFullDb = 1.8;
inline constexpr double SharperSwingNoneDb = 2.5;
// Nor on a pale picture: the sharper read is taken back by the picture's contrast (ContrastDb),
// none of it taken back down to SharperContrastFullDb (pictures of about the contrast the bank
// is fitted on, -4 to +1 dB for the generated scenes), all of it at SharperContrastNoneDb and
// below. A pale picture has less picture against the same noise, and the denoiser cannot tell
// its fine detail from noise (test pictures squeezed into the light greys, about -12 dB, at 12 dB
// in the passband: 0.80 without the denoiser, 0.76 read sharper, 0.83 with it taken back).
inline constexpr double SharperContrastFullDb = -4.0;
inline constexpr double SharperContrastNoneDb = -12.0;

// How far the denoiser works on a single frame, 0 (not at all) to 1. With frame averaging the
// frames are not denoised, nor the average: the average takes out the noise without the blur of
// a denoiser, whose loss of detail no averaging brings back (denoising the average shown cost
// the averaging column 0.01-0.03 from 12 dB down).
double DenoiseStrength(const State& s) {
    if (s.options.average > 1)
        return 0.0;
    const double db = s.tracker.pictureSnrDb;
    if (WideNoise(s.tracker.snrDb, db))
        return WideNoiseDenoiseShare *
               std::clamp((WideDenoiseUntilDb - db) / (WideDenoiseUntilDb - WideDenoiseFullUntilDb),
                          0.0, 1.0);
    return std::clamp((DenoiseUntilDb - db) / (DenoiseUntilDb - DenoiseFullUntilDb), 0.0, 1.0);
}

// The multiple of the measured noise that the denoiser takes out of a single frame (0 for none).
double DenoiseMultiple(const State& s) {
    if (WideNoise(s.tracker.snrDb, s.tracker.pictureSnrDb))
        return DenoiseStrength(s);
    const double harder = std::clamp((DenoiseHarderFromDb - s.tracker.pictureSnrDb) /
                                         (DenoiseHarderFromDb - DenoiseHardestFromDb),
                                     0.0, 1.0);
    return DenoiseStrength(s) * (1.0 + (HardestNoiseMultiple - 1.0) * harder);
}

// How far the denoiser pools each coefficient's power with the blocks around it: fully near and
// below the FM threshold, below PooledFullBelowDb of measured ratio, and not at all from
// PooledNoneFromDb. There a lone coefficient's size is mostly noise (0 and -3 dB in the
// passband: 0.821 -> 0.824 and 0.685 -> 0.691 pooled, white noise at 0 dB 0.700 -> 0.706);
// above it the pooling keeps noise beside the edges of flat pictures (large blocks at 6 dB in
// the passband: 0.886 -> 0.880 pooled).
inline constexpr double PooledFullBelowDb = 10.0;
inline constexpr double PooledNoneFromDb = 14.0;
double DenoisePooled(const State& s) {
    return std::clamp(
        (PooledNoneFromDb - s.tracker.pictureSnrDb) / (PooledNoneFromDb - PooledFullBelowDb), 0.0,
        1.0);
}

// How far the denoiser goes on to its pass over groups of alike blocks: not at all below
// MatchedNoneBelowDb of measured ratio, fully from MatchedFullFromDb. There the first pass's
// picture is clean enough to find alike blocks on, and the groups tell the texture of a street
// or a face from noise (12 dB in the passband 0.959 -> 0.964, 6 dB 0.928 -> 0.933); further
// down the noise makes blocks alike and the groups keep it (-3 dB in the passband 0.691 ->
// 0.676).
inline constexpr double MatchedNoneBelowDb = 10.0;
inline constexpr double MatchedFullFromDb = 14.0;
double DenoiseMatched(const State& s) {
    return std::clamp((s.tracker.pictureSnrDb - MatchedNoneBelowDb) /
                          (MatchedFullFromDb - MatchedNoneBelowDb),
                      0.0, 1.0);
}

// The decibels by which a denoised single frame's filter is chosen sharper.
double DenoisedSharperDb(const State& s) {
    if (s.options.average > 1 || WideNoise(s.tracker.snrDb, s.tracker.pictureSnrDb))
        return 0.0;
    const double steady = std::clamp(
        (SharperSwingNoneDb - s.tracker.snrSwingDb) / (SharperSwingNoneDb - SharperSwingFullDb),
        0.0, 1.0);
    const double sharper =
        std::clamp((s.tracker.pictureSnrDb - DenoisedSharperFromDb) * DenoisedSharperPerDb, 0.0,
                   DenoisedSharperMostDb);
    const double contrast = s.spread > 0.0
                                ? std::clamp((ContrastDb(s.spread) - SharperContrastNoneDb) /
                                                 (SharperContrastFullDb - SharperContrastNoneDb),
                                             0.0, 1.0)
                                : 1.0;
    return steady * sharper * contrast * DenoiseStrength(s);
}

// How far the denoiser's pass over groups of alike blocks undoes the blur (its fitted shrink,
// picture_denoiser.h): as far as the frame is read sharper, for which the shrink is fitted (in
// full at 12 dB in the passband: 0.965 -> 0.968 with the shrink, photographs 0.92 -> 0.92). A
// smoother filter leaves other blur, and a frame not read sharper (fading, a pale picture,
// white noise, averaging) keeps the plain shrink.
double DenoiseDeblur(const State& s) {
    return std::clamp(DenoisedSharperDb(s) / DenoisedSharperMostDb, 0.0, 1.0);
}

// The picture's filters for the measured signal-to-noise ratio: the one a single frame calls
// for, and with averaging over N frames of a still scene, which leaves 1 / N of the noise, the
// sharper one of a ratio N times better for the average shown.
//
// With noise confined to an SSB receiver's passband, the ratio measured on the bursts reads
// better than the picture's tones meet it (the bank's bands hold frames of white noise and of
// passband noise alike, at the ratio each measured): on a radio's channel the filter is chosen
// PassbandFilterShiftDb lower, a band or two smoother, which lifts the passband, fading and codec
// rows of the channel table, most on pictures of fine detail. The shift fades out from
// PassbandShiftFullBelowDb to PassbandShiftUntilDb, where the sharper filters read a strong
// signal's detail best; white noise keeps the filter of its measured ratio.
void ChooseFilter(State& s) {
    const double fade = std::clamp((PassbandShiftUntilDb - s.tracker.pictureSnrDb) /
                                       (PassbandShiftUntilDb - PassbandShiftFullBelowDb),
                                   0.0, 1.0);
    const double shift =
        WideNoise(s.tracker.snrDb, s.tracker.pictureSnrDb) ? 0.0 : PassbandFilterShiftDb * fade;
    const double strong = std::clamp(
        (s.tracker.pictureSnrDb - ContrastFromDb) / (ContrastFullFromDb - ContrastFromDb), 0.0,
        1.0);
    const double contrast = s.spread > 0.0
                                ? strong * std::clamp(ContrastShare * ContrastDb(s.spread),
                                                      ContrastLowestDb, ContrastHighestDb)
                                : 0.0;
    const double db = s.tracker.pictureSnrDb - shift + contrast;
    s.filter = PictureFilterForSnr(db + DenoisedSharperDb(s), s.filter);
    const double averaged = s.options.average > 1 ? 10 * std::log10(s.options.average) : 0.0;
    s.sharpFilter = PictureFilterForSnr(db + averaged, s.sharpFilter);
    // The noise pulls the tones towards the middle as much whichever filter reads them: the
    // grey scale is taken back for the ratio measured, not for the smoother filter's band, which
    // would darken a weak signal's picture by tens of levels.
    s.scaleFilter = PictureFilterForSnr(s.tracker.pictureSnrDb, s.scaleFilter);
}

double FrameEnd(const State& s) {
    return s.frame.frameStart + s.tracker.period;
}

void UpdateStatus(State& s) {
    s.status.locked = Receiving(s.tracker) && s.lastShown;
    // The sender's clock and tuning are taken while the receiver is locked to a signal and kept
    // from the last signal in between. The search goes on timing frame starts and tones in
    // noise, and there the clock runs to an end of its range (+-3500 ppm): shown, it would read
    // as a measured clock where there is no signal at all.
    if (s.status.locked) {
        // A faster sender fits a frame into fewer of our samples.
        s.status.clockPpm = (SamplesPerFrame / s.tracker.knownPeriod - 1.0) * 1e6;
        s.status.clockMeasured = s.tracker.periodKnown;
        s.status.tuningHz = s.tracker.tuning * SampleRate / TwoPi;
    }
    s.status.snrDb = s.tracker.snrDb;
}

using FrameReady = std::function<void(const Picture&)>;

// The frame's grey values, with its lines placed, from the timing discriminator's steps: sharp,
// free of the mixer's image, and clamped to the signal's band, read through the filter that
// the signal-to-noise ratio calls for (on a strong signal through an SSB receiver's filter, one
// fitted for such signals), and a single frame's picture then denoised.
void Sample(State& s, const LineFit& placed, int lines, GreyFrame& grey, GreyFrame& sharp) {
    // The filters for white noise read the narrow discriminator too, whose noise, slow as it
    // is, the averager's test of a changed block takes for changes: with averaging the frames
    // are read as for any noise.
    const bool wide = s.options.average <= 1 && WideNoise(s.tracker.snrDb, s.tracker.pictureSnrDb);
    const bool ssb = s.front.edge.filtered;
    SamplePicture(s.step, s.narrowStep, placed, s.tracker.tuning, lines, s.filter, s.scaleFilter,
                  wide, ssb, grey);
    DenoiserInput denoise{
        grey.data(),       lines,           placed.frameStart, DenoiseMultiple(s), DenoisePooled(s),
        DenoiseMatched(s), DenoiseDeblur(s)};
    if (s.denoiserInput != nullptr && *s.denoiserInput)
        (*s.denoiserInput)(denoise);
    DenoisePicture(grey, lines, denoise.multiple, denoise.pooled, denoise.matched, denoise.deblur);
    if (s.options.average > 1)
        SamplePicture(s.step, s.narrowStep, placed, s.tracker.tuning, lines, s.sharpFilter,
                      s.scaleFilter, wide, ssb, sharp);
    // The picture's contrast for the next frame's filter, over the last few frames.
    const double spread = GreySpread(grey, lines);
    s.spread = s.spread > 0.0 ? 0.5 * (s.spread + spread) : spread;
}

void Show(State& s, const FrameReady& frameReady, const GreyFrame& grey, const GreyFrame& sharp,
          int lines, double start) {
    s.status.frameStart = start;
    AverageFrame(s.averager, grey, lines, s.options.average,
                 s.options.average > 1 ? &sharp : nullptr);
    DrawPicture(s.averager, s.picture);
    ++s.status.framesLocked;
    UpdateStatus(s);
    if (frameReady)
        frameReady(s.picture);
}

// What becomes of a timed frame whose pulses stood out as pulses tells: shown while the lock
// is confirmed, held while it waits for confirmation (and shown
// with the frames held before it once confirmed), dropped otherwise.
void Conclude(State& s, const FrameReady& frameReady, const LineFit& placed, int lines,
              PulseEvidence pulses, bool together) {
    const double contrast = pulses.contrast;
    FrameTracker& t = s.tracker;
    const bool wasConfirmed = t.confirmed;
    // A burst is a burst only when its tone is not there in the picture lines after it too, as
    // a steady carrier's is (whose noise can make pulses seem to stand out).
    const bool burst = !s.frame.found || BurstStandsOut(s.raw, s.frame.frameStart, s.frame.bin);
    if (lines != PictureLinesPerFrame || !burst)
        pulses.contrast = pulses.pathContrast = 0.0;
    ConfirmLock(t, s.frame, pulses, together);
    s.lastShown = false;
    if (!t.locked) {
        // The lock is lost in a fade or at the signal's end: what was averaged is dropped, so
        // that the signal that comes next is not shown through an old scene.
        s.held.clear();
        s.averager = FrameAverager{};
        s.spread = 0.0;
        return;
    }
    const bool timed = t.pulseless == 0;
    if (!t.confirmed) {
        if (!s.frame.found && !timed)
            return;
        if (s.held.size() >= static_cast<std::size_t>(ConfirmWithin))
            s.held.erase(s.held.begin());
        HeldFrame& h = s.held.emplace_back();
        Sample(s, placed, lines, h.grey, h.sharp);
        h.lines = lines;
        h.start = placed.frameStart;
        h.score = s.frame.score;
        h.contrast = contrast;
        return;
    }
    if (!wasConfirmed) {
        // Confirmed by this frame's pulses, so this frame is shown too, after those held.
        s.lastShown = true;
        for (const HeldFrame& h : s.held)
            Show(s, frameReady, h.grey, h.sharp, h.lines, h.start);
        s.held.clear();
    }
    if (!timed && !(s.frame.found && s.frame.score >= ShownOnBurstScore && t.pulseless <= 1))
        return;
    s.lastShown = true;
    Sample(s, placed, lines, s.grey, s.sharp);
    Show(s, frameReady, s.grey, s.sharp, lines, placed.frameStart);
}

// Far below the FM threshold a frame is timed from the recent frames' pulse profiles together
// rather than by its own pulses.
bool UseJointTiming(const State& s, int lines) {
    const double below = s.tracker.profiles.empty() ? TogetherBelowDb : TogetherUntilDb;
    return s.tracker.locked && lines == PictureLinesPerFrame && s.tracker.snrDb < below;
}

// The frame starts at which a frame's pulse profile (of a search around) peaks: the highest
// peaks at least PeakApart samples apart and PeakShare of the highest, at most MaxPeaks.
std::vector<double> ProfilePeaks(const LineFit& fit, const LineSearch& around) {
    const std::vector<float>& v = fit.profile.values;
    std::vector<std::pair<float, std::size_t>> peaks;
    for (std::size_t j = 1; j + 1 < v.size(); ++j)
        if (v[j] > 0.0f && v[j] >= v[j - 1] && v[j] > v[j + 1])
            peaks.emplace_back(v[j], j);
    std::sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a > b; });
    std::vector<double> starts;
    std::vector<std::size_t> taken;
    const double apart = PeakApart / fit.profile.step;
    for (const auto& [value, j] : peaks) {
        if (value < PeakShare * peaks.front().first || taken.size() >= MaxPeaks)
            break;
        bool near = false;
        for (std::size_t k : taken)
            near = near || std::abs(static_cast<double>(j) - static_cast<double>(k)) < apart;
        if (near)
            continue;
        taken.push_back(j);
        starts.push_back(around.frameStart - around.radius +
                         static_cast<double>(j) * fit.profile.step);
    }
    return starts;
}

// A frame's pulse profile, from the narrow discriminator, around frameStart.
LineFit Profile(const State& s, double frameStart) {
    LineSearch search;
    search.frameStart = frameStart;
    search.linePeriod = s.tracker.period / LinePeriodsPerFrame;
    search.tuning = s.tracker.tuning;
    search.radius = ProfileRadius;
    search.delay = ProfileDelay;
    search.profile = true;
    return FitLines(s.narrowStep, search);
}

// Locked on two bursts far below the FM threshold: the first one's frame is still in the rings,
// too early to show but not to help time the frames after it.
void ProfileEarlierFrame(State& s, double start) {
    LineFit fit = Profile(s, start);
    s.tracker.profiles.clear();
    s.tracker.profiles.emplace_back(-1, std::move(fit.profile));
}

// Far below the FM threshold: the pending frame placed on the line through the recent frames'
// pulse profiles.
void AssembleJointly(State& s, const std::function<void(const Picture&)>& frameReady) {
    const bool young = s.tracker.profiles.size() < YoungProfiles;
    const double around = young && s.frame.found ? s.frame.frameStart : s.frame.expected;
    LineFit fit = Profile(s, around);
    // Whether there are pulses at all is told by the sharp timing discriminator: the narrow
    // one's noise, smooth as it is, stands out nearly as well as pulses do.
    LineSearch sharp;
    sharp.frameStart = around;
    sharp.linePeriod = s.tracker.period / LinePeriodsPerFrame;
    sharp.tuning = s.tracker.tuning;
    sharp.profile = true;  // the quicker sums that a known line period allows
    const double contrast = FitLines(s.step, sharp).contrast;
    const bool reliable = contrast >= ReliableContrast;
    const double start =
        JointFrameStart(s.tracker, s.frame, reliable, fit.middleLine, std::move(fit.profile));
    fit.frameStart = start;
    fit.linePeriod = s.tracker.period / LinePeriodsPerFrame;
    Conclude(s, frameReady, fit, PictureLinesPerFrame, PulseEvidence{contrast, start}, true);
}

// Each run of the frame's lines on the path whose pulses stand out most there (FollowPaths),
// read in the narrow discriminator: its angle follows the stronger of two paths' tones more
// closely than the timing steps do (which chose the other path in more runs on the channel
// table's fading rows).
void FollowStrongerPath(const State& s, const LineSearch& search, const std::vector<double>& paths,
                        int lines, LineFit& placed) {
    if (s.tracker.snrDb < TogetherUntilDb)
        return;  // too noisy for one run's pulses to choose a path by
    LineSearch narrow = search;
    narrow.delay = ProfileDelay;
    FollowPaths(s.narrowStep, narrow, paths, lines, placed);
}

// Before the clock is known, the frame's pulses looked for as far either side of its burst as
// a two-path channel's other path lies (search's line period, no line-period search).
LineFit AroundBurst(const State& s, const LineSearch& search) {
    LineSearch around = search;
    around.frameStart = s.frame.frameStart;
    around.radius = PathSearchRadius;
    around.maxSlope = 0.0;
    around.profile = true;  // the quicker sums that a known line period allows
    return FitLines(s.step, around);
}

// Before the clock is known, the lines of a frame that search (around its burst) has fitted as
// placed: each run of them goes on the path whose pulses stand out most there, a two-path
// channel's paths being where the frame's pulses stand out most near its burst and as far off
// as the other path lies (wide, AroundBurst's fit).
void PlaceBeforeClock(const State& s, const LineSearch& search, const LineFit& wide, int lines,
                      LineFit& placed) {
    LineSearch around = search;
    around.frameStart = s.frame.frameStart;
    around.radius = PathSearchRadius;
    FollowStrongerPath(s, search, ProfilePeaks(wide, around), lines, placed);
}

// Times, samples and shows the pending frame, from the lines that have arrived.
void Assemble(State& s, const std::function<void(const Picture&)>& frameReady, int lines) {
    s.pending = false;
    if (UseJointTiming(s, lines)) {
        AssembleJointly(s, frameReady);
        return;
    }
    s.tracker.profiles.clear();
    const bool settled = ClockSettled(s.tracker);
    LineSearch search;
    search.frameStart = s.frame.frameStart;
    search.linePeriod = s.tracker.period / LinePeriodsPerFrame;
    search.tuning = s.tracker.tuning;
    search.radius = s.frame.predicted ? PredictedRadius : 8.0;
    search.maxSlope = settled ? 0.0 : 0.3;
    search.profile = settled;  // the quicker sums that a known line period allows
    search.lines = lines;
    search.edgeWeight = s.tracker.snrDb >= EdgeWeightFromDb ? StrongEdgeWeight : 1.0;
    LineFit fit = FitLines(s.step, search);
    // Where the frame's pulses stand out most near its burst and near the clock's line: on a
    // two-path channel, candidates for each run of lines.
    std::vector<double> candidates{fit.frameStart};
    if (settled) {
        // Once the clock is known the pulses are looked for near its line, and as far off as
        // the other path of a two-path channel lies: where that path is the stronger one this
        // frame, the picture's columns are read where its pulses put them.
        search.frameStart = s.frame.expected;
        search.radius = PathSearchRadius;
        search.profile = true;  // the quicker sums that a known line period allows
        const LineFit wide = FitLines(s.step, search);
        candidates.push_back(wide.frameStart);
        if (wide.contrast >= OtherPathContrast && wide.contrast > OtherPathGain * fit.contrast)
            fit = wide;
    }
    // Before the clock is known: on a two-path channel whose paths are about as strong, the
    // bursts of both overlap and the correlator's peak can lie between them, where no pulses
    // are. Where the frame's pulses stand out clearly more farther off (as far as the other path
    // lies), the lines are fitted there instead. That start also times the frame for the clock
    // only when it lies where the flywheel expects the frame: a start on the other path, or on
    // a mix of both, fed to the clock fit of the first few frames, can tilt its line by a
    // thousand ppm; the picture goes where the pulses are all the same.
    const bool pathsApart =
        !settled && lines == PictureLinesPerFrame && s.tracker.snrDb >= TogetherUntilDb;
    const LineFit wide = pathsApart ? AroundBurst(s, search) : LineFit{};
    std::optional<LineFit> elsewhere;
    if (pathsApart && wide.contrast >= OtherPathContrast &&
        wide.contrast > OtherPathGain * fit.contrast) {
        LineSearch near = search;
        near.frameStart = wide.frameStart;
        near.radius = PredictedRadius;
        LineFit refit = FitLines(s.step, near);
        const double refitStart = refit.middleStart - refit.middleLine * search.linePeriod;
        if (refit.contrast > fit.contrast) {
            if (std::abs(refitStart - s.frame.expected) <= ExpectedAgreement)
                fit = std::move(refit);
            else
                elsewhere = std::move(refit);
        }
    }
    const bool reliable = fit.contrast >= ReliableContrast;
    // The frame start for the clock fit, from the fit's middle line and the frame period as
    // known so far, also before the clock is known: the fitted line period of a single frame
    // is far less precise, and an error of the period known so far moves every start alike.
    const double start = fit.middleStart - fit.middleLine * search.linePeriod;
    const double smoothed = TrackClock(
        s.tracker, s.frame, reliable && lines == PictureLinesPerFrame, start, fit.linePeriod);
    // Once the clock is known the lines go where the clock's line through the recent frames
    // puts them, which one frame's noise does not shake, unless this frame's own pulses clearly
    // lie elsewhere: on a two-path channel the other path is the stronger one in some frames,
    // and its pulses say where its picture is.
    LineFit placed = elsewhere ? *elsewhere : fit;
    if (settled && ClockSettled(s.tracker) && std::abs(smoothed - start) < SteadyAgreement) {
        placed.frameStart = smoothed;
        placed.linePeriod = s.tracker.period / LinePeriodsPerFrame;
    }
    if (settled && ClockSettled(s.tracker)) {
        // Within the frame, too, the lines go where the stronger path puts them: on a path's
        // line, or on a strong signal where the frame's pulses stand out most near its burst or
        // the clock's line (a path the clock's groups do not have yet).
        std::vector<double> paths{LineAt(s.tracker, s.tracker.frameNumber)};
        for (double offset : s.tracker.otherPaths)
            paths.push_back(paths.front() + offset);
        if (s.tracker.snrDb >= CandidatesFromDb)
            paths.insert(paths.end(), candidates.begin(), candidates.end());
        FollowStrongerPath(s, search, paths, lines, placed);
    } else if (!settled) {
        if (pathsApart)
            PlaceBeforeClock(s, search, wide, lines, placed);
    }
    PulseEvidence pulses{fit.contrast, start};
    if (!s.tracker.confirmed && lines == PictureLinesPerFrame) {
        // A candidate's frame: where its pulses stand out most within a path delay of its
        // burst, for confirming the lock on a two-path channel.
        const LineFit around = pathsApart ? wide : AroundBurst(s, search);
        pulses.pathContrast = around.contrast;
        pulses.pathStart = around.middleStart - around.middleLine * search.linePeriod;
    }
    Conclude(s, frameReady, placed, lines, pulses, false);
}

void Run(State& s, const std::function<void(const Picture&)>& frameReady, const std::uint8_t* bytes,
         std::size_t count) {
    std::array<std::int8_t, Block> signal;  // not clamped: the burst correlator takes these
    std::array<float, Block> steps;
    std::array<float, Block> narrowSteps;
    while (count > 0) {
        const std::size_t n = std::min(count, Block);
        FrontEndBlock(s.front, bytes, n, signal.data(), steps.data(), narrowSteps.data());
        s.raw.Store(s.samples, signal.data(), n);
        s.step.Store(s.samples, steps.data(), n);
        s.narrowStep.Store(s.samples, narrowSteps.data(), n);
        CorrelateBursts(s.bursts, s.raw, signal.data(), n, LowestBin(s.tracker),
                        HighestBin(s.tracker), s.powers);
        // Sample by sample: the pending frame is assembled once its last line is out, and then
        // the tracker takes the sample. The tracker takes the samples up to the next that
        // completes the pending frame (or decides a burst) together.
        for (std::size_t i = 0; i < n;) {
            const std::int64_t at = s.samples + static_cast<std::int64_t>(i);
            if (s.pending && static_cast<double>(at) >= FrameEnd(s) + AssemblyMargin)
                Assemble(s, frameReady, PictureLinesPerFrame);
            std::size_t end = i + 1;
            if (!s.pending) {
                end = n;
            } else {
                const double due = FrameEnd(s) + AssemblyMargin;
                while (end < n &&
                       static_cast<double>(s.samples + static_cast<std::int64_t>(end)) < due)
                    ++end;
            }
            BurstEvent event;
            std::size_t taken = 0;
            const bool decided = TrackBurstsUntilEvent(s.tracker, at, s.powers, i, end - i, s.raw,
                                                       event, taken);
            i += taken;
            if (decided) {
                ChooseFilter(s);
                // A new lock replaces a candidate whose frame may still wait for its last
                // line: that frame is the candidate's, and timed against the new lock it would
                // set the flywheel and the clock on the old timing.
                if (s.pending && s.tracker.frameNumber == 0)
                    s.pending = false;
                if (s.pending)
                    Assemble(s, frameReady, PictureLinesPerFrame);
                if (s.tracker.frameNumber == 0)
                    s.held.clear();  // a new lock: what an earlier candidate held is not its
                if (event.earlier >= 0 && s.tracker.snrDb < TogetherBelowDb)
                    ProfileEarlierFrame(s, event.earlier);
                s.frame = event;
                s.pending = true;
            }
        }
        s.samples += static_cast<std::int64_t>(n);
        bytes += n;
        count -= n;
    }
    UpdateStatus(s);
}

}  // namespace

Receiver::Receiver(Options options) : state_(std::make_unique<State>()) {
    robust::Reset(*state_);
    state_->options = options;
    state_->denoiserInput = &denoiserInput;
}
Receiver::~Receiver() = default;

void Receiver::Process(const std::uint8_t* bytes, std::size_t count) {
    Run(*state_, frameReady, bytes, count);
}

void Receiver::Finish() {
    State& s = *state_;
    const double last = static_cast<double>(s.samples);  // one past the last real sample
    const std::array<std::uint8_t, FlushSamples> silence = [] {
        std::array<std::uint8_t, FlushSamples> a;
        a.fill(128);
        return a;
    }();
    Run(s, frameReady, silence.data(), silence.size());
    if (s.pending) {
        const double linePeriod = s.tracker.period / LinePeriodsPerFrame;
        const int lines =
            std::clamp(static_cast<int>(std::floor((last - s.frame.frameStart) / linePeriod)) - 1,
                       0, PictureLinesPerFrame);
        if (lines >= (PictureLinesPerFrame + 1) / 2)
            Assemble(s, frameReady, lines);
        s.pending = false;
    }
    // A recording of a single frame, or one that ends before its lock could be confirmed, still
    // gives the frames whose burst and pulses are far clearer than noise gives them.
    for (const HeldFrame& h : s.held) {
        if (h.score >= ClearBurstScore && h.contrast >= ClearContrast)
            Show(s, frameReady, h.grey, h.sharp, h.lines, h.start);
    }
    s.held.clear();
    UpdateStatus(s);
}

void Receiver::Reset() {
    const Options options = state_->options;
    robust::Reset(*state_);
    state_->options = options;
}

void Receiver::SetOptions(const Options& options) {
    state_->options = options;
}
Status Receiver::status() const {
    return state_->status;
}
const Options& Receiver::options() const {
    return state_->options;
}

}  // namespace nimbrel::robust
