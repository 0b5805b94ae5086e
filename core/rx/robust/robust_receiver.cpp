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

#include "core/rx/robust/burst_correlator.h"
#include "core/rx/robust/frame_averager.h"
#include "core/rx/robust/frame_tracker.h"
#include "core/rx/robust/front_end.h"
#include "core/rx/robust/line_timing.h"
#include "core/rx/robust/picture_sampler.h"
#include "core/rx/robust/sample_ring.h"

namespace nimbrel::robust {

namespace {

constexpr std::size_t Block = 512;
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
// There the pulses are timed in the picture discriminator, whose narrow band leaves far less
// noise; its blur shows a pulse this much later against where the picture's columns are read.
constexpr double ProfileLead = 0.5;
// Line timing: how well a frame's pulses must stand out to count as timed.
constexpr double ReliableContrast = 0.2;
// Samples by which a frame's own fit may differ from the recent frames' line and still be
// placed on that line.
constexpr double SteadyAgreement = 2.0;
// Where the picture's columns are read against the line timing's grid, beyond the difference of
// the two discriminators' delays.
constexpr double PictureLead = -0.25;
// Silence fed at the end of a recording to bring the last samples out of the demodulator.
constexpr int FlushSamples = 64;

}  // namespace

struct State {
    Options options;
    Status status;
    FrontEnd front;
    BurstCorrelator bursts;
    FrameTracker tracker;
    FrameAverager averager;
    SampleRing<std::int8_t> raw;
    SampleRing<float> step;         // for line timing
    SampleRing<float> pictureStep;  // for the picture
    std::int64_t samples = 0;       // samples taken so far; the next one has this index
    bool pending = false;           // a frame has started and waits for its last line
    BurstEvent frame;
    GreyFrame grey{};
    Picture picture{};
};

namespace {

void Reset(State& s) {
    s.front = FrontEnd{};
    ResetBurstCorrelator(s.bursts);
    s.tracker = FrameTracker{};
    s.averager = FrameAverager{};
    s.raw = SampleRing<std::int8_t>{};
    s.step = SampleRing<float>{};
    s.pictureStep = SampleRing<float>{};
    s.samples = 0;
    s.pending = false;
    s.status = Status{};
}

// The picture discriminator's width for the measured signal-to-noise ratio. Frame averaging does
// not earn a wider one: near its threshold a wide discriminator's error is not noise that
// averages out.
void ChooseWidth(State& s) {
    SetDiscriminatorWidth(s.front.picture, WidthForSnr(s.tracker.snrDb, s.front.picture.width));
}

double FrameEnd(const State& s) {
    return s.frame.frameStart + s.tracker.period;
}

void UpdateStatus(State& s) {
    s.status.locked = s.tracker.locked;
    // A faster sender fits a frame into fewer of our samples.
    s.status.clockPpm = (SamplesPerFrame / s.tracker.period - 1.0) * 1e6;
    s.status.tuningHz = s.tracker.tuning * SampleRate / TwoPi;
    s.status.snrDb = s.tracker.snrDb;
}

// Samples the frame with its lines placed, and shows it.
void Deliver(State& s, const std::function<void(const Picture&)>& frameReady, const LineFit& placed,
             int lines) {
    SamplePicture(s.pictureStep, DiscriminatorDelay + PictureLead, placed, s.tracker.tuning, lines,
                  s.grey);
    AverageFrame(s.averager, s.grey, lines, s.options.average);
    DrawPicture(s.averager, s.picture);
    ++s.status.framesLocked;
    UpdateStatus(s);
    if (frameReady)
        frameReady(s.picture);
}

bool TimedTogether(const State& s, int lines) {
    const double below = s.tracker.profiles.empty() ? TogetherBelowDb : TogetherUntilDb;
    return s.tracker.locked && lines == PictureLinesPerFrame && s.tracker.snrDb < below;
}

// A frame's pulse profile, from the picture discriminator, around frameStart.
LineFit Profile(const State& s, double frameStart) {
    LineSearch search;
    search.frameStart = frameStart;
    search.linePeriod = s.tracker.period / LinePeriodsPerFrame;
    search.tuning = s.tracker.tuning;
    search.radius = ProfileRadius;
    search.delay = DiscriminatorDelay + PictureLead + ProfileLead;
    search.profile = true;
    return FitLines(s.pictureStep, search);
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
void AssembleTogether(State& s, const std::function<void(const Picture&)>& frameReady) {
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
    const bool reliable = FitLines(s.step, sharp).contrast >= ReliableContrast;
    const double start =
        FramesTimedTogether(s.tracker, s.frame, reliable, fit.middleLine, std::move(fit.profile));
    if (!s.frame.found && !reliable)
        return;
    fit.frameStart = start;
    fit.linePeriod = s.tracker.period / LinePeriodsPerFrame;
    Deliver(s, frameReady, fit, PictureLinesPerFrame);
}

// Times, samples and shows the pending frame, from the lines that have arrived.
void Assemble(State& s, const std::function<void(const Picture&)>& frameReady, int lines) {
    s.pending = false;
    if (TimedTogether(s, lines)) {
        AssembleTogether(s, frameReady);
        return;
    }
    s.tracker.profiles.clear();
    const bool settled = ClockSettled(s.tracker);
    LineSearch search;
    search.frameStart = s.frame.frameStart;
    search.linePeriod = s.tracker.period / LinePeriodsPerFrame;
    search.tuning = s.tracker.tuning;
    search.radius = s.frame.predicted ? 4.0 : 8.0;
    search.maxSlope = settled ? 0.0 : 0.3;
    search.lines = lines;
    const LineFit fit = FitLines(s.step, search);
    const bool reliable = fit.contrast >= ReliableContrast;
    // The frame start for the clock fit, from the fit's middle line and the frame period as
    // known so far: the fitted line period of a single frame is far less precise.
    const double start =
        settled ? fit.middleStart - fit.middleLine * search.linePeriod : fit.frameStart;
    const double smoothed =
        FrameTimed(s.tracker, s.frame, reliable && lines == PictureLinesPerFrame, settled, start,
                   fit.linePeriod);
    if (!s.frame.found && !reliable)
        return;
    // Once the clock is known the lines go where the recent frames together put them, which
    // one frame's noise does not shake, unless this frame's own fit clearly disagrees.
    LineFit placed = fit;
    if (settled && ClockSettled(s.tracker) && std::abs(smoothed - start) < SteadyAgreement) {
        placed.frameStart = smoothed;
        placed.linePeriod = s.tracker.period / LinePeriodsPerFrame;
    }
    Deliver(s, frameReady, placed, lines);
}

void Run(State& s, const std::function<void(const Picture&)>& frameReady, const std::uint8_t* bytes,
         std::size_t count) {
    std::array<std::int8_t, Block> clamped;
    std::array<float, Block> steps;
    std::array<float, Block> pictureSteps;
    std::array<BurstScore, Block> scores;
    while (count > 0) {
        const std::size_t n = std::min(count, Block);
        FrontEndBlock(s.front, bytes, n, clamped.data(), steps.data(), pictureSteps.data());
        for (std::size_t i = 0; i < n; ++i) {
            s.raw[s.samples + static_cast<std::int64_t>(i)] = clamped[i];
            s.step[s.samples + static_cast<std::int64_t>(i)] = steps[i];
            s.pictureStep[s.samples + static_cast<std::int64_t>(i)] = pictureSteps[i];
        }
        CorrelateBursts(s.bursts, s.raw, clamped.data(), n, LowestBin(s.tracker),
                        HighestBin(s.tracker), scores.data());
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t at = s.samples + static_cast<std::int64_t>(i);
            if (s.pending && static_cast<double>(at) >= FrameEnd(s) + AssemblyMargin)
                Assemble(s, frameReady, PictureLinesPerFrame);
            BurstEvent event;
            if (TrackBursts(s.tracker, at, scores[i], s.raw, event)) {
                ChooseWidth(s);
                if (s.pending)
                    Assemble(s, frameReady, PictureLinesPerFrame);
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
    if (!s.pending)
        return;
    const double linePeriod = s.tracker.period / LinePeriodsPerFrame;
    const int lines =
        std::clamp(static_cast<int>(std::floor((last - s.frame.frameStart) / linePeriod)) - 1, 0,
                   PictureLinesPerFrame);
    if (lines >= (PictureLinesPerFrame + 1) / 2)
        Assemble(s, frameReady, lines);
    s.pending = false;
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
