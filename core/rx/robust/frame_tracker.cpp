// Frame tracker; see frame_tracker.h.
#include "core/rx/robust/frame_tracker.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "core/tx/synthesiser.h"

namespace nimbrel::robust {

namespace {

constexpr float StrongScore = 0.5f;   // locks on one burst
constexpr float WeakScore = 0.12f;    // locks on two, a frame period apart
constexpr float LockedScore = 0.1f;   // a burst where the flywheel expects one
constexpr double PairTolerance = 28;  // samples: +-3500 ppm over a frame
constexpr double WindowRadius = 24;   // samples either side of the expected burst end
constexpr double CoastWidening = 12;  // more per frame coasted
constexpr double MaxRadius = 72;
constexpr int LoseAfter = 4;  // frames with nothing seen
constexpr std::size_t ClockHistory = 12;
constexpr double OutlierSamples = 3.0;
constexpr std::size_t ProfileHistory = 12;  // frames whose pulse profiles are summed
// Samples by which the line through the profiles may pass their oldest one away from the frame
// period known so far: twice a profile's radius, beyond which it no longer reaches that one.
constexpr double ProfileReach = 32.0;
constexpr int FinePeriods = 10;  // finer period steps within each coarse one
constexpr double MaxTuningJump = 40.0 * TwoPi / SampleRate;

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
    // The tone's share s of the power against the noise's over the whole band of 5512.5 Hz.
    const double share = std::clamp(tone.share, 1e-3, 0.9999);
    const double snr = 10 * std::log10(share / (1 - share) * (SampleRate / 2.0) / 3000.0);
    t.snrDb = t.tuningCount == 0 ? snr : t.snrDb + 0.25 * (snr - t.snrDb);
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
    t.bin = peak.bin;
    t.period = period;
    t.missed = 0;
    t.frameNumber = 0;
    t.starts.clear();
    t.settledStarts = 0;
    t.outliers = 0;
    t.profiles.clear();
    t.tuningCount = 0;
    const double start = PeakStart(peak);
    MeasureTuning(t, raw, start, peak.bin);
    t.nextStart = start + period;
    t.windowBest = BurstPeak{};
    event = BurstEvent{true, start, peak.bin, peak.score, false, start};
}

}  // namespace

int LowestBin(const FrameTracker& t) {
    return t.locked ? std::max(t.bin - 1, 0) : 0;
}
int HighestBin(const FrameTracker& t) {
    return t.locked ? std::min(t.bin + 1, BurstBins - 1) : BurstBins - 1;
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

    const double expectedEnd = t.nextStart + (BurstLength - 1);
    const double expected = t.nextStart;
    const double radius = std::min(WindowRadius + CoastWidening * t.missed, MaxRadius);
    const double d = static_cast<double>(n) - expectedEnd;
    if (d < -radius)
        return false;
    if (d <= radius + 1) {
        if (s.bin >= LowestBin(t) && s.bin <= HighestBin(t))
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
    t.nextStart = event.frameStart + t.period;
    return true;
}

namespace {

// A frame with neither its burst nor its pulses: after several in a row, search again.
void CountMiss(FrameTracker& t, const BurstEvent& event) {
    if (event.found || ++t.missed < LoseAfter)
        return;
    t.locked = false;
    t.weakPeaks.clear();
    t.candidate = BurstPeak{};
}

// A timed frame start joins the recent ones that the clock is fitted through.
void RememberStart(FrameTracker& t, double start) {
    t.starts.emplace_back(t.frameNumber, start);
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

double FramesTimedTogether(FrameTracker& t, const BurstEvent& event, bool timed, double middleLine,
                           PulseProfile profile) {
    if (timed) {
        t.missed = 0;
    } else {
        CountMiss(t, event);
        if (!t.locked)
            return event.expected;
    }
    if (profile.values.empty())
        return event.expected;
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
    t.period = best.period;
    const double start =
        newest.middleStart + index * newest.step - middleLine * t.period / LinePeriodsPerFrame;
    t.nextStart = start + t.period;
    // The starts found so carry the clock fit on when the signal gets stronger.
    t.outliers = 0;
    RememberStart(t, start);
    return start;
}

double FrameTimed(FrameTracker& t, const BurstEvent& event, bool reliable, bool settled,
                  double fitStart, double linePeriod) {
    if (!t.locked)
        return fitStart;
    if (!reliable) {
        CountMiss(t, event);
        return fitStart;
    }
    t.missed = 0;
    // Once the clock is known, a start far from the prediction is a poor fit, not a new clock;
    // but when the next one is far off too, it is the clock estimate that was poor.
    if (ClockSettled(t) && std::abs(fitStart - (t.nextStart - t.period)) > OutlierSamples) {
        if (++t.outliers < 2)
            return fitStart;
        t.starts.clear();
        t.settledStarts = 0;
        settled = false;
    }
    t.outliers = 0;
    // The first starts, fitted before the line period was known, give way to the settled ones.
    if (settled && ++t.settledStarts == 3)
        t.starts.erase(t.starts.begin(), t.starts.end() - 2);
    RememberStart(t, fitStart);
    if (t.starts.size() == 1) {
        t.period = linePeriod * LinePeriodsPerFrame;
    } else {
        // Least-squares line through the recent starts: its slope is the frame period.
        double sj = 0, sx = 0, sjj = 0, sjx = 0;
        const double j0 = static_cast<double>(t.starts.front().first);
        const double x0 = t.starts.front().second;
        for (const auto& [j, x] : t.starts) {
            const double jj = static_cast<double>(j) - j0, xx = x - x0;
            sj += jj;
            sx += xx;
            sjj += jj * jj;
            sjx += jj * xx;
        }
        const double m = static_cast<double>(t.starts.size());
        const double den = m * sjj - sj * sj;
        if (den > 0) {
            t.period = (m * sjx - sj * sx) / den;
            const double intercept = (sx - t.period * sj) / m;
            const double smoothed =
                x0 + intercept + t.period * (static_cast<double>(t.frameNumber) - j0);
            t.nextStart = smoothed + t.period;
            return smoothed;
        }
    }
    t.nextStart = fitStart + t.period;
    return fitStart;
}

}  // namespace nimbrel::robust
