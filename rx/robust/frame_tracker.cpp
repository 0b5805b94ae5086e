// Frame tracker; see frame_tracker.h.
#include "rx/robust/frame_tracker.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "tx/synthesiser.h"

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
constexpr double MaxTuningJump = 40.0 * 6.283185307179586 / SampleRate;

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
    const double hz = t.tuning * SampleRate / 6.283185307179586;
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
    t.tuningCount = 0;
    const double start = PeakStart(peak);
    MeasureTuning(t, raw, start, peak.bin);
    t.nextStart = start + period;
    t.windowBest = BurstPeak{};
    event = BurstEvent{true, start, peak.bin, peak.score, false};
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
                return true;
            }
        }
        t.weakPeaks.push_back(peak);
        return false;
    }

    const double expectedEnd = t.nextStart + (BurstLength - 1);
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
        event = BurstEvent{true, agrees ? t.nextStart : start, peak.bin, peak.score, agrees};
    } else {
        event = BurstEvent{false, t.nextStart, t.bin, peak.score, true};
    }
    t.nextStart = event.frameStart + t.period;
    return true;
}

double FrameTimed(FrameTracker& t, const BurstEvent& event, bool reliable, bool settled,
                  double fitStart, double linePeriod) {
    if (!t.locked)
        return fitStart;
    if (!reliable) {
        if (!event.found && ++t.missed >= LoseAfter) {
            t.locked = false;
            t.weakPeaks.clear();
            t.candidate = BurstPeak{};
        }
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
    t.starts.emplace_back(t.frameNumber, fitStart);
    if (t.starts.size() > ClockHistory)
        t.starts.erase(t.starts.begin());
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
