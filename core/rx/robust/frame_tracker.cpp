// SPDX-License-Identifier: GPL-3.0-or-later
// Frame tracker; see frame_tracker.h.
#include "core/rx/robust/frame_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>

#include "core/simd_dispatch.h"
#include "core/tx/synthesiser.h"

namespace nimbrel::robust {

namespace {

constexpr float StrongScore = 0.5f;   // locks on one burst
constexpr float WeakScore = 0.12f;    // locks on two, a frame period apart
constexpr float LockedScore = 0.1f;   // a burst where the flywheel expects one
// By how much a burst must outscore a candidate's first one to replace it within its first frame.
constexpr float FirstFrameMargin = 0.03f;
constexpr double PairTolerance = 28;  // samples: +-3500 ppm over a frame
constexpr double WindowRadius = 24;   // samples either side of the expected burst end
constexpr double CoastWidening = 12;  // more per frame coasted
constexpr double MaxRadius = 72;
constexpr int LoseAfter = 4;  // frames with no line pulses
// A candidate lock is confirmed by two frames whose pulses stand out, one of them by
// ConfirmContrast and the other by SecondContrast at least (noise alone, white, band-limited or
// pink, stays below 0.19), within ConfirmWithin frames of the lock, their starts a whole number
// of frame periods apart to within the widest clock difference.
constexpr double ConfirmContrast = 0.3;
constexpr double SecondContrast = 0.2;
constexpr double ConfirmTolerance = 28.0;
// Or by two frames whose pulses stand out within a path delay of their bursts
// (PathSearchRadius), one of them by PathConfirmContrast and the other by PathSecondContrast
// at least, their starts as far apart as above give or take PathSlack: on two-path channels
// the first frames' pulses often lie on the other path than their bursts. Noise searched so
// widely stands out more than near the burst alone, but no more than 0.37 in ten minutes of
// each signal-less input (three seeds).
constexpr double PathConfirmContrast = 0.5;
constexpr double PathSecondContrast = 0.4;
constexpr double PathSlack = 48.0;
// How many times the burst's tone must be stronger in the burst than in the picture after it.
constexpr double StandsOutFactor = 2.0;
// Where BurstStandsOut compares the burst with the picture (samples after the burst's start),
// and the samples after the burst's start by which that stretch has come in.
constexpr double After = 2 * SamplesPerLine + 6;
constexpr double StandsOutSamples = After + BurstLength + 2;
// Timed together: a candidate is confirmed when at least JointFrames frames' pulses together
// stand out this much per frame (a signal at 0 dB gives 0.36-0.6 with four frames, noise mostly
// below 0.2 and once 0.32; none of ten minutes of each signal-less input was confirmed), and a
// frame's own pulse profile counts as pulses where the joint fit places it when it stands out
// this much (noise: 90% below 0.22).
constexpr std::size_t JointFrames = 3;
constexpr double JointConfirmContrast = 0.32;
constexpr double OwnPulseContrast = 0.3;
constexpr std::size_t ClockHistory = 16;
// Samples by which a frame start may lie off the clock's line and still be on it.
constexpr double OutlierSamples = 3.0;
// Starts by which another line must outnumber the one followed to be followed instead.
constexpr int PathHysteresis = 1;
// Pairs of starts that must agree on a frame period for it to be believed.
constexpr int MinAgreeingPairs = 2;
// A good frame's start scatters by this much (samples), and the clock is taken as known once its
// frame period's standard error is below CommitError (samples per frame: 16 ppm).
constexpr double StartScatter = 0.5;
constexpr double CommitError = 0.13;
// The clock's line is followed (the flywheel expects the frames on it, and they are placed on
// it) only while its frame period's standard error is below SettleError samples per frame
// (125 ppm). Under fading, three starts of frames whose paths mix can lie on a line a thousand
// ppm off by chance; followed, it led the flywheel away from both paths for ten frames. A clean
// signal's starts meet it from their third, as before.
constexpr double SettleError = 1.0;
// Samples by which a start may lie off its group's fitted line and still count.
constexpr double TrimSamples = 2.5;
// Starts beyond what the fitted lines need (one for each group and the period), before the
// period's scatter says anything. Under fading a few starts can lie on a line by chance, their
// scatter telling a far smaller error than the period has (100-150 ppm read off as 20 ppm from
// 3-4 starts more): four more starts and the tight error above keep the first reading within
// 50 ppm on those channels, and a clean signal's clock is still shown from its 6th frame.
constexpr int MinFreedom = 4;
// Samples between neighbouring starts that part two groups (paths), and the widest a group may
// be (a path's starts scatter by a sample or two, far below the fading channels' path delays of
// 5.5-44 samples).
constexpr double GroupGap = 2.0;
constexpr double GroupWidth = 5.0;
// A period more than RivalSamples per frame (50 ppm) from the best, and more than RivalSpan
// times AgreeSamples over the starts' span, is a rival; the clock is not first taken as known
// while a rival's score reaches RivalShare of the best one's.
constexpr double RivalSamples = 0.4;
constexpr double RivalSpan = 1.0;
constexpr double RivalShare = 0.6;
// Points between a rival and the best period where the score is looked at, and how far below
// the rival's score it must dip somewhere there for the rival to be a peak of its own.
constexpr int RivalValleySteps = 4;
constexpr double RivalValley = 0.9;
// Samples within which two starts agree on a frame period.
constexpr double AgreeSamples = 3.0;
// Samples per frame by which a frame period may differ from ours for each pair more it needs.
constexpr double PriorSamples = 10.0;
// A sender's clock is within 3500 ppm of ours.
constexpr double ShortestPeriod = SamplesPerFrame / (1 + 3500e-6);
constexpr double LongestPeriod = SamplesPerFrame / (1 - 3500e-6);
constexpr std::size_t ProfileHistory = 12;  // frames whose pulse profiles are summed
// Samples by which the line through the profiles may pass their oldest one away from the frame
// period known so far: twice a profile's radius, beyond which it no longer reaches that one.
constexpr double ProfileReach = 32.0;
constexpr int FinePeriods = 10;  // finer period steps within each coarse one
constexpr double MaxTuningJump = 40.0 * TwoPi / SampleRate;

void Unlock(FrameTracker& t);

// Fractional position of a peak from its neighbours: the scores near a burst's peak fall off
// linearly either side, so fit a V rather than a parabola.
double PeakOffset(const BurstPeak& p) {
    const double l = p.before, m = p.score, r = p.after;
    if (r >= l && m > l)
        return std::clamp(0.5 * (r - l) / (m - l), -0.5, 0.5);
    if (l > r && m > r)
        return std::clamp(0.5 * (r - l) / (m - r), -0.5, 0.5);
    return 0.0;
}

double PeakStart(const BurstPeak& p) {
    return static_cast<double>(p.index) + PeakOffset(p) - (BurstLength - 1);
}

void Offer(BurstPeak& best, std::int64_t n, BurstScore s, float previous) {
    if (s.score > best.score) {
        best = BurstPeak{s.score, n, s.bin, previous, 0.0f};
    } else if (n == best.index + 1) {
        best.after = s.score;
    }
}

void MeasureTuning(FrameTracker& t, const SampleRing<std::int8_t>& raw, double start, int bin) {
    const BurstTone tone = MeasureBurstTone(raw, start, bin);
    const double measured = tone.step - SyncStep;
    const BurstSnr snr = MeasureBurstSnr(raw, start, tone.step);
    if (t.tuningCount > 0)
        t.snrSwingDb += 0.25 * (std::fabs(snr.passbandDb - t.snrDb) - t.snrSwingDb);
    t.snrDb = t.tuningCount == 0 ? snr.passbandDb : t.snrDb + 0.25 * (snr.passbandDb - t.snrDb);
    t.pictureSnrDb = t.tuningCount == 0
                         ? snr.demodulatedDb
                         : t.pictureSnrDb + 0.25 * (snr.demodulatedDb - t.pictureSnrDb);
    if (t.tuningCount == 0) {
        t.tuning = measured;
    } else {
        const double weight = std::max(1.0 / (t.tuningCount + 1), 1.0 / 8);
        const double jump = std::clamp(measured - t.tuning, -MaxTuningJump, MaxTuningJump);
        t.tuning += weight * jump;
    }
    ++t.tuningCount;
    const double hz = t.tuning * SampleRate / TwoPi;
    t.bin =
        std::clamp(static_cast<int>(std::lround(hz / BinSpacingHz)) + CentreBin, 0, BurstBins - 1);
}

void Lock(FrameTracker& t, const SampleRing<std::int8_t>& raw, const BurstPeak& peak, double period,
          BurstEvent& event) {
    t.locked = true;
    t.confirmed = false;
    t.candidateFrames = 0;
    t.evidenceFrame = -1;
    t.pathEvidenceFrame = -1;
    t.pulseless = 0;
    t.bin = peak.bin;
    t.period = period;
    t.missed = 0;
    t.frameNumber = 0;
    t.starts.clear();
    t.clockInliers = 0;
    t.otherPaths.clear();
    t.knownPeriod = SamplesPerFrame;
    t.periodKnown = false;
    t.profiles.clear();
    t.tuningCount = 0;
    const double start = PeakStart(peak);
    t.lockStart = start;
    t.lockScore = peak.score;
    t.lockBurstChecked = false;
    MeasureTuning(t, raw, start, peak.bin);
    t.nextStart = start + period;
    t.windowBest = BurstPeak{};
    event = BurstEvent{true, start, peak.bin, peak.score, false, start};
}

}  // namespace

int LowestBin(const FrameTracker& t) {
    return t.locked && t.confirmed ? std::max(t.bin - 1, 0) : 0;
}
int HighestBin(const FrameTracker& t) {
    return t.locked && t.confirmed ? std::min(t.bin + 1, BurstBins - 1) : BurstBins - 1;
}

BurstTone MeasureBurstTone(const SampleRing<std::int8_t>& raw, double start, int bin) {
    // Two halves of the burst's inside, each correlated with the bin's tone; the tone's
    // difference from the bin turns the second half's phase against the first.
    const double w = BinStep(bin);
    const auto first = static_cast<std::int64_t>(std::ceil(start)) + 4;
    constexpr int Half = 62;
    std::complex<double> a, b;
    double power = 0.0;
    for (int i = 0; i < Half; ++i) {
        const double pa = w * i, pb = w * (i + Half);
        const double xa = raw[first + i], xb = raw[first + Half + i];
        a += xa * std::complex<double>(std::cos(pa), -std::sin(pa));
        b += xb * std::complex<double>(std::cos(pb), -std::sin(pb));
        power += xa * xa + xb * xb;
    }
    if (std::abs(a) == 0.0 || std::abs(b) == 0.0)
        return BurstTone{w, 0.0};
    const double turn = std::arg(b * std::conj(a)) / Half;
    // The whole inside at the measured tone: the halves turned back into one phase.
    const std::complex<double> whole = a + b * std::polar(1.0, -turn * Half);
    const double share = std::norm(whole) / (Half * power);
    return BurstTone{w + turn, std::clamp(share, 0.0, 1.0)};
}

BurstSnr MeasureBurstSnr(const SampleRing<std::int8_t>& raw, double start, double toneStep) {
    // The inside of the burst under a Hann window, whose leakage from the tone has fallen far
    // below the noise 300 Hz away.
    constexpr int N = 120;
    const auto first = static_cast<std::int64_t>(std::ceil(start)) + 6;
    std::array<double, N> x{};
    double sw = 0.0, sw2 = 0.0;
    for (int i = 0; i < N; ++i) {
        const double w = 0.5 - 0.5 * std::cos(TwoPi * (i + 0.5) / N);
        x[static_cast<std::size_t>(i)] = w * raw[first + i];
        sw += w;
        sw2 += w * w;
    }
    const auto power = [&](double step) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < N; ++i) {
            re += x[static_cast<std::size_t>(i)] * std::cos(step * i);
            im -= x[static_cast<std::size_t>(i)] * std::sin(step * i);
        }
        return re * re + im * im;
    };
    // Noise density beside the tone: below the sync tone and above it, where the picture lies in
    // the lines but nothing does in the burst. Inside an SSB receiver's passband for the ratio
    // as the field states it. For the noise the picture is read with, across the timing
    // discriminator's band (which reaches beyond the passband), each frequency weighted by the
    // square of its distance from the discriminator's middle: an FM discriminator turns noise
    // into noise on its output in proportion to that square. A white noise of variance v over
    // 0-5512.5 Hz gives |X|^2 = v * sw2 on average.
    constexpr std::array<double, 10> Passband = {500,  650,  800,  1600, 1750,
                                                 1900, 2050, 2200, 2350, 2500};
    constexpr std::array<double, 7> Discriminated = {1550, 2450, 2600, 2900, 3100, 3300, 3500};
    // All of them move with the tone when the signal is mistuned.
    const double shift = toneStep - SyncStep;
    double passband = 0.0;
    for (double hz : Passband)
        passband += power(TwoPi * hz / SampleRate + shift);
    passband /= static_cast<double>(Passband.size()) * sw2 * (SampleRate / 2.0);  // per Hz
    double discriminated = 0.0, weights = 0.0;
    for (double hz : Discriminated) {
        const double w = (hz - 1999.94) * (hz - 1999.94);
        discriminated += w * power(TwoPi * hz / SampleRate + shift);
        weights += w;
    }
    discriminated /= weights * sw2 * (SampleRate / 2.0);
    // A tone of peak A gives |X|^2 = (A sw / 2)^2 over the noise's own share.
    const double tone = std::max(power(toneStep) - passband * (SampleRate / 2.0) * sw2, 0.0);
    const double signalPower = 2.0 * tone / (sw * sw);
    const auto db = [&](double d) {
        return 10.0 * std::log10(std::max(signalPower / std::max(d * 3000.0, 1e-9), 1e-3));
    };
    return BurstSnr{db(passband), db(discriminated)};
}

bool BurstStandsOut(const SampleRing<std::int8_t>& raw, double start, int bin) {
    // The burst's inside against a stretch of the second picture line after its pulse.
    const double burst = MeasureBurstTone(raw, start, bin).share;
    const double after = MeasureBurstTone(raw, start + After, bin).share;
    return burst >= StandsOutFactor * after;
}

bool TrackBursts(FrameTracker& t, std::int64_t n, BurstScore s, const SampleRing<std::int8_t>& raw,
                 BurstEvent& event) {
    const float previous = t.lastScore;
    t.lastScore = s.score;
    if (!t.locked) {
        Offer(t.candidate, n, s, previous);
        if (n - t.candidate.index < BurstLength || t.candidate.score == 0.0f)
            return false;
        const BurstPeak peak = t.candidate;
        t.candidate = BurstPeak{};
        if (peak.score >= StrongScore) {
            Lock(t, raw, peak, SamplesPerFrame, event);
            return true;
        }
        if (peak.score < WeakScore)
            return false;
        std::erase_if(t.weakPeaks, [&](const BurstPeak& p) {
            return peak.index - p.index > 2 * SamplesPerFrame + 2 * BurstLength;
        });
        for (const BurstPeak& p : t.weakPeaks) {
            const double gap = static_cast<double>(peak.index - p.index);
            if (std::abs(gap - SamplesPerFrame) <= PairTolerance &&
                std::abs(p.bin - peak.bin) <= 1) {
                Lock(t, raw, peak, gap, event);
                event.earlier = PeakStart(p);
                return true;
            }
        }
        t.weakPeaks.push_back(peak);
        return false;
    }

    if (!t.confirmed && t.frameNumber == 0 && !t.lockBurstChecked &&
        static_cast<double>(n) >= t.lockStart + StandsOutSamples) {
        // A steady carrier near the sync tone scores as a burst wherever the search looks: a
        // candidate locked on one is dropped as soon as the picture lines after its burst show
        // the same tone, so that the search goes on and a signal's first burst, which may come
        // within the frame, is not lost to it.
        t.lockBurstChecked = true;
        if (!BurstStandsOut(raw, t.lockStart, t.bin)) {
            Unlock(t);
            return false;
        }
    }

    if (!t.confirmed && t.evidenceFrame < 0) {
        // A candidate lock whose pulses have not yet stood out does not stop the search: noise
        // or a carrier can hold one for a few frames, and a signal that begins meanwhile shows
        // by a strong burst away from the candidate's. During the candidate's first frame, whose
        // own picture content can look like a burst once the tuning brings its tones near the
        // sync tone's, only by a burst that scores clearly better than the candidate's own (a
        // carrier in the noise before a signal scores 0.93-0.94, the signal's burst 1).
        Offer(t.candidate, n, s, previous);
        if (n - t.candidate.index >= BurstLength && t.candidate.score > 0.0f) {
            const BurstPeak peak = t.candidate;
            t.candidate = BurstPeak{};
            const double d = std::remainder(PeakStart(peak) - t.nextStart, t.period);
            // Within the first frame the candidate's burst is behind, and a better one
            // outside the flywheel's window is the better lock (a carrier's candidate may
            // lie just before the signal's first burst).
            const bool first = t.candidateFrames == 0;
            const float least =
                first ? std::max(StrongScore, t.lockScore + FirstFrameMargin) : StrongScore;
            const double away = first ? WindowRadius : MaxRadius + BurstLength;
            if (peak.score >= least && std::abs(d) > away) {
                Lock(t, raw, peak, SamplesPerFrame, event);
                return true;
            }
        }
    }

    const double expectedEnd = t.nextStart + (BurstLength - 1);
    const double expected = t.nextStart;
    const double radius = std::min(WindowRadius + CoastWidening * t.missed, MaxRadius);
    const double d = static_cast<double>(n) - expectedEnd;
    if (d < -radius)
        return false;
    if (d <= radius + 1) {
        if (std::abs(s.bin - t.bin) <= 1)
            Offer(t.windowBest, n, s, previous);
        return false;
    }
    // The window is over: a burst, or coast at the predicted time.
    const BurstPeak peak = t.windowBest;
    t.windowBest = BurstPeak{};
    ++t.frameNumber;
    if (peak.score >= LockedScore) {
        const double start = PeakStart(peak);
        MeasureTuning(t, raw, start, peak.bin);
        const bool agrees = ClockSettled(t) && std::abs(start - t.nextStart) < 4.0;
        event =
            BurstEvent{true, agrees ? t.nextStart : start, peak.bin, peak.score, agrees, expected};
    } else {
        event = BurstEvent{false, t.nextStart, t.bin, peak.score, true, expected};
    }
    // Once the clock is known the flywheel follows its line, not the bursts: on a two-path
    // channel the burst of either path may win, and the other path's is not the next frame's.
    t.nextStart = ClockSettled(t) ? LineAt(t, t.frameNumber + 1) : event.frameStart + t.period;
    return true;
}

bool TrackBurstsUntilEvent(FrameTracker& t, std::int64_t first, const BurstScore* scores,
                           std::size_t count, const SampleRing<std::int8_t>& raw,
                           BurstEvent& event, std::size_t& taken) {
    std::size_t i = 0;
    while (i < count) {
        // Locked, searching no more and with the first burst's check behind: until the
        // flywheel's window opens a sample only becomes the last score, so those samples are
        // passed over in a plain loop (the test is TrackBursts' own).
        const bool checkDue = !t.confirmed && t.frameNumber == 0 && !t.lockBurstChecked;
        if (t.locked && (t.confirmed || t.evidenceFrame >= 0) && !checkDue) {
            const double expectedEnd = t.nextStart + (BurstLength - 1);
            const double radius = std::min(WindowRadius + CoastWidening * t.missed, MaxRadius);
            std::size_t j = i;
            while (j < count &&
                   static_cast<double>(first + static_cast<std::int64_t>(j)) - expectedEnd <
                       -radius)
                ++j;
            if (j > i) {
                t.lastScore = scores[j - 1].score;
                i = j;
                continue;
            }
        }
        if (TrackBursts(t, first + static_cast<std::int64_t>(i), scores[i], raw, event)) {
            taken = i + 1;
            return true;
        }
        ++i;
    }
    taken = count;
    return false;
}

namespace {

void Unlock(FrameTracker& t) {
    t.locked = false;
    t.confirmed = false;
    t.weakPeaks.clear();
    t.candidate = BurstPeak{};
}

// A frame whose pulses did not stand out: after several in a row, search again, whether or not
// bursts were seen (band-limited noise gives burst-like peaks all the time).
void CountMiss(FrameTracker& t, const BurstEvent& event) {
    if (!event.found)
        ++t.missed;
    if (++t.pulseless >= LoseAfter || t.missed >= LoseAfter)
        Unlock(t);
}

void CountPulses(FrameTracker& t) {
    t.missed = 0;
    t.pulseless = 0;
}

// A timed frame start joins the recent ones that the clock is fitted through.
void RememberStart(FrameTracker& t, double start) {
    t.starts.emplace_back(t.frameNumber, MiddleOfFrame(start, t.period));
    if (t.starts.size() > ClockHistory)
        t.starts.erase(t.starts.begin());
}

// The profile's value for the middle line starting at x; 0 (no pulses) outside it.
double ProfileAt(const PulseProfile& p, double x) {
    const double u = (x - p.middleStart) / p.step;
    if (!(u >= 0.0))
        return 0.0;
    const auto i = static_cast<std::size_t>(u);
    if (i + 1 >= p.values.size())
        return 0.0;
    const double f = u - static_cast<double>(i);
    return p.values[i] + f * (p.values[i + 1] - p.values[i]);
}

struct TogetherFit {
    double sum = -1e300;
    double period = 0.0;
    int index = 0;  // into the newest profile's values
};

// The profiles summed along the line with frame period period through the newest profile's
// value i.
double SumAlong(const FrameTracker& t, double period, int i) {
    const auto& [now, newest] = t.profiles.back();
    const double x = newest.middleStart + i * newest.step;
    double sum = newest.values[static_cast<std::size_t>(i)];
    for (std::size_t f = 0; f + 1 < t.profiles.size(); ++f) {
        const auto& [frame, profile] = t.profiles[f];
        sum += ProfileAt(profile, x - period * static_cast<double>(now - frame));
    }
    return sum;
}

// Periods centre + q step for |q| <= steps, against the newest profile's values from first to
// last, every stride-th.
void SearchTogether(const FrameTracker& t, double centre, double step, int steps, int first,
                    int last, int stride, TogetherFit& best) {
    for (int q = -steps; q <= steps; ++q) {
        const double period = centre + q * step;
        for (int i = first; i <= last; i += stride) {
            const double sum = SumAlong(t, period, i);
            if (sum > best.sum)
                best = TogetherFit{sum, period, i};
        }
    }
}

}  // namespace

double JointFrameStart(FrameTracker& t, const BurstEvent& event, bool timed, double middleLine,
                       PulseProfile profile) {
    if (profile.values.empty()) {
        timed ? CountPulses(t) : CountMiss(t, event);
        return event.expected;
    }
    const std::int64_t now = t.frameNumber;
    std::erase_if(t.profiles, [&](const auto& p) {
        return now - p.first >= static_cast<std::int64_t>(ProfileHistory);
    });
    t.profiles.emplace_back(now, std::move(profile));

    // The period within reach of the oldest profile, coarsely (a sample at the oldest profile,
    // half a sample at the newest, well within a pulse's width), then finely about the best.
    const double span = static_cast<double>(now - t.profiles.front().first);
    const int values = static_cast<int>(t.profiles.back().second.values.size());
    const int perSample = static_cast<int>(std::lround(1.0 / t.profiles.back().second.step));
    TogetherFit best;
    if (span > 0) {
        const double coarse = 1.0 / span;
        const int steps = static_cast<int>(std::ceil(ProfileReach / span / coarse));
        SearchTogether(t, t.period, coarse, steps, 0, values - 1, perSample / 2, best);
        const int first = std::max(best.index - perSample, 0);
        const int last = std::min(best.index + perSample, values - 1);
        SearchTogether(t, best.period, coarse / FinePeriods, FinePeriods, first, last, 1, best);
    } else {
        SearchTogether(t, t.period, 0.0, 0, 0, values - 1, 1, best);
    }
    // The peak's middle from a parabola fitted over 2.5 samples either side: a profile is linear
    // between whole samples, so its top alone would leave the start on the sample grid.
    const PulseProfile& newest = t.profiles.back().second;
    const int reach = static_cast<int>(std::lround(2.5 / newest.step));
    double sd2 = 0, sy = 0, sdy = 0, sd2y = 0, sd4 = 0;
    int n = 0;
    for (int d = -reach; d <= reach; ++d) {
        const int i = best.index + d;
        if (i < 0 || i >= values)
            continue;
        const double y = SumAlong(t, best.period, i);
        sd2 += d * d;
        sd4 += d * d * d * d;
        sy += y;
        sdy += d * y;
        sd2y += d * d * y;
        ++n;
    }
    double index = best.index;
    if (n == 2 * reach + 1) {
        // With d symmetric about 0: y = c + b d + a d^2.
        const double mean2 = sd2 / n;
        const double a = (sd2y - mean2 * sy) / (sd4 - mean2 * sd2);
        if (a < 0)
            index += std::clamp(-(sdy / sd2) / (2 * a), -static_cast<double>(reach),
                                static_cast<double>(reach));
    }
    t.period = std::clamp(best.period, ShortestPeriod, LongestPeriod);
    if (t.profiles.size() >= JointFrames) {
        t.knownPeriod = t.period;
        t.periodKnown = true;
    }
    // How well the frames' pulses stand out together, per frame, and this frame's own pulses
    // where they put it.
    t.jointContrast = best.sum / static_cast<double>(t.profiles.size());
    const bool own = newest.values[static_cast<std::size_t>(best.index)] >= OwnPulseContrast;
    timed || own ? CountPulses(t) : CountMiss(t, event);
    if (!t.locked)
        return event.expected;
    const double start =
        newest.middleStart + index * newest.step - middleLine * t.period / LinePeriodsPerFrame;
    t.lineFrame = now;
    t.lineMiddle = MiddleOfFrame(start, t.period);
    t.nextStart = start + t.period;
    // The starts found so carry the clock fit on when the signal gets stronger.
    RememberStart(t, start);
    return start;
}

namespace {

// The vector helpers are inlined, so how vectors are passed between functions never matters.
#pragma GCC diagnostic ignored "-Wpsabi"
using V4d = double __attribute__((vector_size(32)));
using V4l = long long __attribute__((vector_size(32)));

// How many pairs of starts agree on a frame period of slope: pair p (start difference start[p]
// over frames[p] frames) counts 1 for exactly, 0 from AgreeSamples off, added to count in the
// pairs' order (pairs a multiple of 4). Most pairs lie that far off any one slope: a group of
// four that does is passed over, as adding their 0 would leave the count as it is.
[[gnu::always_inline]] inline void AgreeingPairsBody(const double* start, const double* frames,
                                                     std::size_t pairs, double slope,
                                                     double* count) {
    double sum = *count;
    for (std::size_t p = 0; p < pairs; p += 4) {
        V4d s, f;
        std::memcpy(&s, start + p, sizeof s);
        std::memcpy(&f, frames + p, sizeof f);
        const V4d off = s - slope * f;
        const V4d size = off < 0.0 ? -off : off;
        const V4l near = size < AgreeSamples;
        if (!(near[0] | near[1] | near[2] | near[3]))
            continue;
        const V4d share = off / AgreeSamples;
        const V4d left = 1.0 - share * share;
        const V4d term = left > 0.0 ? left : 0.0;
        for (int lane = 0; lane < 4; ++lane)
            sum += term[lane];
    }
    *count = sum;
}
constexpr auto AgreeingPairs = Kernel<AgreeingPairsBody>::Run;

// The clock's lines through the remembered starts. On a two-path channel the starts lie on two
// parallel lines, one for each path, a path delay apart (up to 4 ms, 44 samples), and a frame
// whose paths mix lies anywhere; both paths have the sender's clock. So the frame period is the
// slope along which the most pairs of starts agree (within OutlierSamples), whichever path each
// pair is on: a line through one start of each path, which a fit that follows every start
// believes, has at most the pair itself. Of slopes that as many pairs agree on, the one nearest
// the period followed so far, and while there is none our own clock's: a sender's clock is a
// physical constant near ours. Then the starts fall into groups along that slope, one for each
// path; the period is refined by least squares within the groups, and the line followed is the
// largest group's (the one followed before while it is nearly as large, so that the pictures
// follow one path steadily). The other groups' lines are kept, for frames whose pulses show
// that path stronger. Returns the followed line's start for the current frame.
double FitClock(FrameTracker& t) {
    const std::int64_t frame = t.frameNumber;
    const std::size_t n = t.starts.size();
    const auto& st = t.starts;
    const bool following = ClockSettled(t);
    const double before =
        following ? t.lineMiddle + t.period * static_cast<double>(frame - t.lineFrame) : 0.0;
    const double prior = following ? t.period : SamplesPerFrame;
    if (n == 1) {
        t.clockInliers = 1;
        t.otherPaths.clear();
        t.lineFrame = frame;
        t.lineMiddle = st.back().second;
        t.nextStart = LineAt(t, frame + 1);
        return LineAt(t, frame);
    }
    // Each pair's differences of start and of frame number, the same for every slope tried,
    // and pairs that count for none (far off any slope) up to a whole group of four.
    constexpr std::size_t MaxPairs = ClockHistory * (ClockHistory - 1) / 2;
    std::array<double, (MaxPairs + 3) / 4 * 4> pairStart, pairFrames;
    std::size_t pairs = 0;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = a + 1; b < n; ++b) {
            pairStart[pairs] = st[b].second - st[a].second;
            pairFrames[pairs] = static_cast<double>(st[b].first - st[a].first);
            ++pairs;
        }
    }
    for (; pairs % 4 != 0; ++pairs) {
        pairStart[pairs] = 1e9;
        pairFrames[pairs] = 0.0;
    }
    const auto agreeing = [&](double slope) {
        double count = 0.0;
        AgreeingPairs(pairStart.data(), pairFrames.data(), pairs, slope, &count);
        return count;
    };
    // One pair alone may well be a start of each path: another slope than the prior's needs
    // two pairs at least. A slope far from our own clock needs more pairs than one near it.
    const auto score = [&](double slope) {
        return agreeing(slope) - std::abs(slope - SamplesPerFrame) / PriorSamples;
    };
    // The period each pair of starts of different frames puts them on, where it is plausible.
    const auto eachPairSlope = [&](auto&& f) {
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = a + 1; b < n; ++b) {
                if (st[b].first == st[a].first)
                    continue;
                const double slope =
                    (st[b].second - st[a].second) / static_cast<double>(st[b].first - st[a].first);
                if (slope >= ShortestPeriod && slope <= LongestPeriod)
                    f(slope);
            }
        }
    };
    // The pairs' periods are scored once, for the best period and again for its rivals.
    std::array<double, MaxPairs> slopeScore;
    std::size_t scored = 0;
    const double priorScore = score(prior);
    double bestScore = std::max(priorScore, MinAgreeingPairs - 1.0);
    double bestSlope = prior;
    eachPairSlope([&](double slope) {
        const double sc = score(slope);
        slopeScore[scored++] = sc;
        if (sc > bestScore ||
            (sc == bestScore && std::abs(slope - prior) < std::abs(bestSlope - prior))) {
            bestScore = sc;
            bestSlope = slope;
        }
    });
    // The best score of a clearly different period (by more than the starts' span can tell
    // apart): where it comes near, the starts do not yet tell the clock (a few mixed frames can
    // line up along a wrong period as well as the paths along the true one).
    const auto span = std::max<std::int64_t>(st.back().first - st.front().first, 1);
    const double rivalApart =
        std::max(RivalSamples, RivalSpan * AgreeSamples / static_cast<double>(span));
    // A rival is a peak of its own: the score dips between it and the best period. A period
    // that only lies on the best one's shoulder (the starts of fading paths scatter, and pairs
    // of nearby frames agree on periods well off the best) tells nothing new.
    const auto standsApart = [&](double slope, double sc) {
        double valley = sc;
        for (int k = 1; k < RivalValleySteps; ++k)
            valley = std::min(
                valley, score(bestSlope + (slope - bestSlope) * k / double(RivalValleySteps)));
        return valley < RivalValley * sc;
    };
    double rivalScore = 0.0;
    if (std::abs(prior - bestSlope) > rivalApart && standsApart(prior, priorScore))
        rivalScore = priorScore;
    scored = 0;
    eachPairSlope([&](double slope) {
        const double sc = slopeScore[scored++];
        if (std::abs(slope - bestSlope) <= rivalApart)
            return;
        if (sc > rivalScore && standsApart(slope, sc))
            rivalScore = sc;
    });
    // The groups along that slope, one for each path: the starts' places at the current frame
    // in order, split where two neighbours lie more than GroupGap apart, and a group wider than
    // a path's scatter (mixed frames can bridge two paths) split again at its widest gap.
    std::vector<std::pair<double, std::size_t>> places(n);
    for (std::size_t i = 0; i < n; ++i)
        places[i] = {st[i].second + bestSlope * static_cast<double>(frame - st[i].first), i};
    std::sort(places.begin(), places.end());
    struct Group {
        std::size_t first = 0, count = 0;  // into places
    };
    std::vector<Group> groups;
    const auto split = [&](auto& self, std::size_t first, std::size_t last) -> void {
        // places[first .. last] are one group unless they are too wide.
        if (last == first || places[last].first - places[first].first <= GroupWidth) {
            groups.push_back(Group{first, last - first + 1});
            return;
        }
        std::size_t widest = first;
        for (std::size_t i = first; i < last; ++i)
            if (places[i + 1].first - places[i].first >
                places[widest + 1].first - places[widest].first)
                widest = i;
        self(self, first, widest);
        self(self, widest + 1, last);
    };
    std::size_t from = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 1 == n || places[i + 1].first - places[i].first > GroupGap) {
            split(split, from, i);
            from = i + 1;
        }
    }
    // Least squares within the groups of two or more: one slope, a place for each group. Then
    // once more without the starts that lie off their group's line by more than TrimSamples: a
    // frame whose paths mix may fall into a group by chance and tilt it.
    std::vector<bool> keep(n, true);
    struct Pooled {
        double slope = 0, sjj = 0, residuals = 0;
        int inliers = 0, groups = 0;
    };
    const auto members = [&](const Group& g) {
        int m = 0;
        for (std::size_t k = g.first; k < g.first + g.count; ++k)
            m += keep[k] ? 1 : 0;
        return m;
    };
    // Calls f(frame from the current one, start) for each kept start of g.
    const auto eachKept = [&](const Group& g, auto&& f) {
        for (std::size_t k = g.first; k < g.first + g.count; ++k) {
            if (!keep[k])
                continue;
            const auto& [j, x] = st[places[k].second];
            f(static_cast<double>(j - frame), x);
        }
    };
    // Calls f(g, its mean frame from the current one, its mean start) for each group of two or
    // more kept starts: the groups the fit takes.
    const auto eachFitted = [&](auto&& f) {
        for (const Group& g : groups) {
            const int m = members(g);
            if (m < 2)
                continue;
            double mj = 0, mx = 0;
            eachKept(g, [&](double j, double x) {
                mj += j;
                mx += x;
            });
            f(g, mj / m, mx / m);
        }
    };
    const auto pool = [&] {
        Pooled p;
        double sjx = 0;
        eachFitted([&](const Group& g, double mj, double mx) {
            eachKept(g, [&](double j, double x) {
                const double dj = j - mj;
                sjx += dj * (x - mx);
                p.sjj += dj * dj;
            });
            p.inliers += members(g);
            ++p.groups;
        });
        p.slope = p.sjj > 0 ? std::clamp(sjx / p.sjj, ShortestPeriod, LongestPeriod) : bestSlope;
        eachFitted([&](const Group& g, double mj, double mx) {
            eachKept(g, [&](double j, double x) {
                const double r = x - mx - p.slope * (j - mj);
                p.residuals += r * r;
            });
        });
        return p;
    };
    Pooled fit = pool();
    eachFitted([&](const Group& g, double mj, double mx) {
        for (std::size_t k = g.first; k < g.first + g.count; ++k) {
            const auto& [j, x] = st[places[k].second];
            if (std::abs(x - mx - fit.slope * (static_cast<double>(j - frame) - mj)) > TrimSamples)
                keep[k] = false;
        }
    });
    fit = pool();
    const double fitted = fit.slope;
    const int inliers = fit.inliers;
    // The fitted period's standard error, from the scatter about the groups' lines (no less than
    // a good frame's). Until it is small, the frames are too few or too mixed to tell the
    // sender's clock, and ours is shown.
    const int freedom = fit.inliers - fit.groups - 1;
    const double scatter =
        freedom > 0 ? std::max(fit.residuals / freedom, StartScatter * StartScatter) : 1e300;
    // A rival only keeps the clock from being first taken as known; once it is, a new fit that
    // is precise enough replaces it.
    const bool known = freedom >= MinFreedom && fit.sjj > 0 &&
                       scatter / fit.sjj <= CommitError * CommitError &&
                       (t.periodKnown || rivalScore <= RivalShare * bestScore);
    const double slope = fitted;
    if (known) {
        t.knownPeriod = fitted;
        t.periodKnown = true;
    }
    const auto placeOf = [&](const Group& g) {
        double sum = 0;
        int m = 0;
        for (std::size_t k = g.first; k < g.first + g.count; ++k) {
            if (!keep[k] && members(g) > 0)
                continue;
            const auto& [j, x] = st[places[k].second];
            sum += x + slope * static_cast<double>(frame - j);
            ++m;
        }
        return sum / m;
    };
    // The group followed: the largest (of equal ones the earliest, the first path to arrive),
    // or the one followed so far while it has nearly as many starts.
    std::size_t chosen = 0;
    for (std::size_t g = 1; g < groups.size(); ++g)
        if (members(groups[g]) > members(groups[chosen]))
            chosen = g;
    if (following) {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (g != chosen && std::abs(placeOf(groups[g]) - before) <= OutlierSamples &&
                members(groups[g]) + PathHysteresis >= members(groups[chosen]))
                chosen = g;
        }
    }
    const double place = placeOf(groups[chosen]);
    t.otherPaths.clear();
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (g != chosen && members(groups[g]) >= 2 &&
            std::abs(placeOf(groups[g]) - place) >= GroupWidth)
            t.otherPaths.push_back(placeOf(groups[g]) - place);
    // The line is followed only while its period is precise enough to predict the next frame.
    const bool precise =
        fit.sjj > 0 && freedom > 0 && scatter / fit.sjj <= SettleError * SettleError;
    t.clockInliers = members(groups[chosen]) >= 2 && precise ? inliers : 1;
    t.period = slope;
    t.lineFrame = frame;
    t.lineMiddle = place;
    t.nextStart = LineAt(t, frame + 1);
    return LineAt(t, frame);
}

}  // namespace

double TrackClock(FrameTracker& t, const BurstEvent& event, bool reliable, double fitStart,
                  double linePeriod) {
    if (!t.locked)
        return fitStart;
    if (!reliable) {
        CountMiss(t, event);
        return fitStart;
    }
    CountPulses(t);
    RememberStart(t, fitStart);
    if (t.starts.size() == 1)
        t.period = std::clamp(linePeriod * LinePeriodsPerFrame, ShortestPeriod, LongestPeriod);
    double r = FitClock(t);
    // A frame whose pulses put it on another path's line goes on that line.
    for (double offset : t.otherPaths)
        if (std::abs(fitStart - (LineAt(t, t.frameNumber) + offset)) < std::abs(fitStart - r))
            r = LineAt(t, t.frameNumber) + offset;
    return r;
}

bool ConfirmLock(FrameTracker& t, const BurstEvent& event, const PulseEvidence& pulses,
                 bool together) {
    if (!t.locked || t.confirmed)
        return t.confirmed;
    ++t.candidateFrames;
    // Two frames' starts a whole number of frame periods apart, to within the widest clock
    // difference and slack samples more.
    const auto agree = [&](std::int64_t frame, double earlier, double later, double slack) {
        const double frames = static_cast<double>(t.frameNumber - frame);
        return frames > 0 &&
               std::abs(later - earlier - frames * SamplesPerFrame) <=
                   ConfirmTolerance * frames + slack;
    };
    if (together) {
        t.confirmed = t.profiles.size() >= JointFrames && t.jointContrast >= JointConfirmContrast;
    } else if (event.found) {
        const double contrast = pulses.contrast;
        if (contrast >= SecondContrast) {
            if (t.evidenceFrame >= 0 &&
                std::max(contrast, t.evidenceContrast) >= ConfirmContrast &&
                agree(t.evidenceFrame, t.evidenceStart, pulses.start, 0.0))
                t.confirmed = true;
            t.evidenceFrame = t.frameNumber;
            t.evidenceStart = pulses.start;
            t.evidenceContrast = contrast;
        }
        const double path = pulses.pathContrast;
        if (path >= PathSecondContrast) {
            // Each frame's pulses may be on either path: the starts agree to within the
            // paths' delay.
            if (t.pathEvidenceFrame >= 0 &&
                std::max(path, t.pathEvidenceContrast) >= PathConfirmContrast &&
                agree(t.pathEvidenceFrame, t.pathEvidenceStart, pulses.pathStart, PathSlack))
                t.confirmed = true;
            t.pathEvidenceFrame = t.frameNumber;
            t.pathEvidenceStart = pulses.pathStart;
            t.pathEvidenceContrast = path;
        }
    }
    if (!t.confirmed && t.candidateFrames >= ConfirmWithin)
        Unlock(t);
    return t.confirmed;
}

}  // namespace nimbrel::robust
