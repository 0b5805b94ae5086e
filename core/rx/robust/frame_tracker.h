// Robust receiver, frame tracker: the flywheel that turns burst scores into frame starts.
//
// Searching, it takes a burst that scores high at once (a clean or fairly clean signal locks on
// its first burst); a weaker peak only when a second one of the same tone follows a frame
// period later. Locked, it expects the next burst one frame period after the last frame start
// and looks for it only in a window around that time and among the bins next to the measured
// tone, so clicks and picture content elsewhere in the frame cannot start a frame. A missed burst
// is coasted through at the predicted time; after several frames with neither a burst nor line
// pulses it searches again.
//
// The frame period (the sender's sample clock against ours) comes from a line fitted through the
// recent frame starts that the line pulses confirmed; the tuning offset from the tone of each
// burst found, measured from the phase turn between its halves. Far below the FM threshold, where
// one frame's pulses no longer time it, the frames are timed together instead: the line through
// the recent frames' pulse profiles gives both the frame period and each frame's start.
//
// Part of the signal core (nimbrel_core). Input: per sample the burst score and, for each frame,
// the start that line timing found. Output: burst events (a frame start to be assembled).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/rx/robust/burst_correlator.h"
#include "core/rx/robust/line_timing.h"
#include "core/rx/robust/sample_ring.h"

namespace nimbrel::robust {

struct BurstPeak {
    float score = 0.0f;
    std::int64_t index = 0;  // last sample of the best window
    int bin = CentreBin;
    float before = 0.0f, after = 0.0f;  // the scores one sample either side
};

struct BurstEvent {
    bool found = false;       // a burst was seen (otherwise coasted at the predicted time)
    double frameStart = 0.0;  // first sample of the frame
    int bin = CentreBin;
    float score = 0.0f;
    bool predicted = false;  // frameStart comes from the flywheel, which is the better estimate
    double expected = 0.0;   // locked: the flywheel's start for this frame, burst or not
    double earlier = -1.0;   // locked on two bursts: the first one's frame start
};

struct FrameTracker {
    bool locked = false;
    float lastScore = 0.0f;            // the previous sample's score
    BurstPeak candidate;               // searching: best peak since the last decision
    std::vector<BurstPeak> weakPeaks;  // searching: recent peaks too weak to lock on alone
    // Locked:
    double nextStart = 0.0;  // predicted first sample of the next frame
    double period = 7920.0;  // samples per frame at the sender's clock
    BurstPeak windowBest;
    int bin = CentreBin;
    int missed = 0;  // frames in a row with neither burst nor line pulses
    std::int64_t frameNumber = 0;
    // Frame starts that line pulses confirmed, by frame number, for the clock fit; and how many
    // of them were fitted with the line period known (more precise than the first ones).
    std::vector<std::pair<std::int64_t, double>> starts;
    int settledStarts = 0;
    int outliers = 0;  // frame starts in a row that the clock fit left out
    // Far below the FM threshold: the recent frames' pulse profiles, by frame number, which
    // time the frames together instead of one by one.
    std::vector<std::pair<std::int64_t, PulseProfile>> profiles;
    // Tuning: the received sync tone's step minus the nominal one.
    double tuning = 0.0;
    int tuningCount = 0;
    // Signal-to-noise ratio in 3000 Hz, from the share of the bursts' power in their tone.
    double snrDb = 0.0;
};

// The bins worth correlating: all while searching, the measured tone's neighbours when locked.
int LowestBin(const FrameTracker& tracker);
int HighestBin(const FrameTracker& tracker);

// Takes the score of the window ending at sample n. Returns true when a burst is decided, found
// or coasted, and fills event. raw holds the clamped samples, for measuring the burst's tone.
bool TrackBursts(FrameTracker& tracker, std::int64_t n, BurstScore score,
                 const SampleRing<std::int8_t>& raw, BurstEvent& event);

// The frame that started at event's time has been timed by its line pulses (reliable) or not;
// fitStart and linePeriod are line timing's answer, settled when it was given the line period.
// Returns the frame's start on the line fitted through the recent starts (fitStart itself when
// there is none): once the clock is known, steadier than one frame's own fit.
double FrameTimed(FrameTracker& tracker, const BurstEvent& event, bool reliable, bool settled,
                  double fitStart, double linePeriod);

// Far below the FM threshold one frame's pulses do not time it: the line through the recent
// frames (in frame number against middle line start) along which their pulse profiles together
// stand out most gives both this frame's start and the frame period. profile is this frame's,
// around the flywheel's start; timed says whether its own pulses stood out, for losing lock.
// Returns the frame's start.
double FramesTimedTogether(FrameTracker& tracker, const BurstEvent& event, bool timed,
                           double middleLine, PulseProfile profile);

// Enough frames timed for the frame period to be known.
inline bool ClockSettled(const FrameTracker& tracker) {
    return tracker.starts.size() >= 3;
}

struct BurstTone {
    double step = 0.0;   // radians per sample
    double share = 0.0;  // of the burst's power in the tone, 0-1
};

// The sync tone in the burst starting at start, from correlator bin bin's tone.
BurstTone MeasureBurstTone(const SampleRing<std::int8_t>& raw, double start, int bin);

}  // namespace nimbrel::robust
