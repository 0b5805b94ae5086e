// SPDX-License-Identifier: GPL-3.0-or-later
// Robust receiver, frame tracker: the flywheel that turns burst scores into frame starts.
//
// Searching, it takes a burst that scores high at once (a clean or fairly clean signal locks on
// its first burst); a weaker peak only when a second one of the same tone follows a frame
// period later; a lock whose burst's tone is there in the picture lines after it too (a steady
// carrier, not a burst) is dropped at once. Locked, it expects the next burst one frame period after the last frame start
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
#include "core/tx/synthesiser.h"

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

// Frames within which a candidate lock must be confirmed.
inline constexpr int ConfirmWithin = 5;

struct FrameTracker {
    // Following a burst train. Until confirmed, a lock is only a candidate: bursts alone are
    // not trusted (band-limited noise and carriers pass for them), the line pulses of two of
    // its frames must stand out where the bursts put them before the lock is believed.
    bool locked = false;
    bool confirmed = false;
    float lastScore = 0.0f;            // the previous sample's score
    BurstPeak candidate;               // searching: best peak since the last decision
    std::vector<BurstPeak> weakPeaks;  // searching: recent peaks too weak to lock on alone
    // Locked:
    double nextStart = 0.0;  // predicted first sample of the next frame
    double period = 7920.0;  // samples per frame at the sender's clock
    BurstPeak windowBest;
    int bin = CentreBin;
    int missed = 0;     // frames in a row with neither burst nor line pulses
    int pulseless = 0;  // frames in a row whose line pulses did not stand out
    // Unconfirmed: frames followed so far, and the last one whose pulses stood out (its
    // number and start; number -1 for none).
    int candidateFrames = 0;
    std::int64_t evidenceFrame = -1;
    double evidenceStart = 0.0;
    double evidenceContrast = 0.0;
    // The last one whose pulses stood out strongly within a path delay of its burst.
    std::int64_t pathEvidenceFrame = -1;
    double pathEvidenceStart = 0.0;
    double pathEvidenceContrast = 0.0;
    std::int64_t frameNumber = 0;
    // The candidate's first burst, and whether it has been told from a steady carrier yet.
    double lockStart = 0.0;
    float lockScore = 0.0f;
    bool lockBurstChecked = false;
    // Frames that line pulses timed, by frame number, for the clock fit: where the middle one
    // of their lines (line 30 of 59) starts, the most precise time of a frame's fit, which an
    // error of the frame period known when it was fitted does not move.
    std::vector<std::pair<std::int64_t, double>> starts;
    // The clock's line through them: its middle line's start at frame number lineFrame.
    std::int64_t lineFrame = 0;
    double lineMiddle = 0.0;
    int clockInliers = 0;  // of them, how many lie on the clock's lines
    // The frame period once the clock is known well enough to be shown; our own until then.
    double knownPeriod = 7920.0;
    bool periodKnown = false;  // taken as known since the lock
    // The other paths' lines of a two-path channel, as offsets from the line followed.
    std::vector<double> otherPaths;
    // Far below the FM threshold: the recent frames' pulse profiles, by frame number, which
    // time the frames together instead of one by one.
    std::vector<std::pair<std::int64_t, PulseProfile>> profiles;
    double jointContrast = 0.0;  // how well their pulses stand out together, per frame
    // Tuning: the received sync tone's step minus the nominal one.
    double tuning = 0.0;
    int tuningCount = 0;
    // Signal-to-noise ratio in 3000 Hz, from the bursts' tone against the noise beside it: in
    // an SSB receiver's passband, and in the timing discriminator's band (see BurstSnr).
    double snrDb = 0.0;
    double pictureSnrDb = 0.0;
    // How far the bursts' signal-to-noise ratio swings from frame to frame (dB, mean distance
    // from the running ratio): a fading channel's frames are strong and weak in turn.
    double snrSwingDb = 0.0;
};

// Locked and confirmed, with line pulses in one of the last two frames: what the window shows
// as "locked", and the only state in which pictures are delivered.
inline bool Receiving(const FrameTracker& tracker) {
    return tracker.locked && tracker.confirmed && tracker.pulseless < 2;
}

// A candidate frame's line pulses: how well they stand out where its burst puts them (contrast,
// start), and at the best place within a two-path channel's path delay of it (pathContrast,
// pathStart). On such a channel the burst of the two paths together can lie on either path
// or between them while the pulses of one path stand out elsewhere; 0 contrasts for a frame
// that cannot count (lines missing, a carrier rather than a burst).
struct PulseEvidence {
    double contrast = 0.0;
    double start = 0.0;
    double pathContrast = 0.0;
    double pathStart = 0.0;
};

// A frame of a candidate lock whose line pulses were fitted: confirms the lock when the pulses
// of two such frames stand out (one clearly, the other at least as a frame's pulses must to
// count as timed) a whole number of frame periods apart, or stand out strongly within a path
// delay of their bursts, both of them, that far apart give or take the path delay; a candidate
// that is not confirmed within a few frames is dropped. Returns whether the lock is confirmed
// now. Timed together, the frames' pulses together confirm it instead.
bool ConfirmLock(FrameTracker& tracker, const BurstEvent& event, const PulseEvidence& pulses,
                 bool together);

// Samples either side of a frame's burst within which its pulses are looked for on a two-path
// channel (whose paths lie up to 4 ms, 44 samples, apart).
inline constexpr double PathSearchRadius = 48.0;

// The bins worth correlating: all while searching (a candidate lock searches on), the measured
// tone's neighbours when the lock is confirmed.
int LowestBin(const FrameTracker& tracker);
int HighestBin(const FrameTracker& tracker);

// Takes the score of the window ending at sample n. Returns true when a burst is decided, found
// or coasted, and fills event. raw holds the signed samples (not clamped), for measuring the
// burst's tone.
bool TrackBursts(FrameTracker& tracker, std::int64_t n, BurstScore score,
                 const SampleRing<std::int8_t>& raw, BurstEvent& event);

// TrackBursts for the windows ending at samples first .. first + count - 1 in turn, until one
// decides a burst, their scores those of powers' samples from on (ScoreAt, taken only where
// the tracker looks at them): returns whether one did, and taken how many samples were taken
// (up to and including the deciding one).
bool TrackBurstsUntilEvent(FrameTracker& tracker, std::int64_t first, const BurstPowers& powers,
                           std::size_t from, std::size_t count,
                           const SampleRing<std::int8_t>& raw, BurstEvent& event,
                           std::size_t& taken);

// The frame that started at event's time has been timed by its line pulses (reliable) or not;
// fitStart and linePeriod are line timing's answer. A reliable start joins the recent ones that
// the clock's line is fitted through (the sender's clock is a constant within +-3500 ppm of
// ours: a line that most of them lie on, not one that follows every start). Returns the frame's
// start on that line (fitStart itself when not reliable): once the clock is known, steadier than
// one frame's own fit.
double TrackClock(FrameTracker& tracker, const BurstEvent& event, bool reliable, double fitStart,
                  double linePeriod);

// Far below the FM threshold one frame's pulses do not time it: the line through the recent
// frames (in frame number against middle line start) along which their pulse profiles together
// stand out most gives both this frame's start and the frame period. profile is this frame's,
// around the flywheel's start; timed says whether its own pulses stood out, for losing lock.
// Returns the frame's start.
double JointFrameStart(FrameTracker& tracker, const BurstEvent& event, bool timed,
                       double middleLine, PulseProfile profile);

// Where the middle line (30) of a frame starts, from the frame's start and the frame period.
inline double MiddleOfFrame(double start, double period) {
    return start + 30.0 * period / LinePeriodsPerFrame;
}

// The clock line's frame start for frame number frame.
inline double LineAt(const FrameTracker& tracker, std::int64_t frame) {
    return tracker.lineMiddle + tracker.period * static_cast<double>(frame - tracker.lineFrame) -
           30.0 * tracker.period / LinePeriodsPerFrame;
}

// Enough frames timed for the frame period to be known.
inline bool ClockSettled(const FrameTracker& tracker) {
    return tracker.clockInliers >= 3;
}

struct BurstTone {
    double step = 0.0;   // radians per sample
    double share = 0.0;  // of the burst's power in the tone, 0-1
};

// Signal-to-noise ratio (dB in 3000 Hz) of a burst: the tone's power against the noise density
// measured beside it, inside an SSB receiver's 300-2700 Hz passband (the ratio as the field
// states it, so that noise confined to that passband reads as what it is), and across the band
// that the timing discriminator passes, 1000-3800 Hz, weighted as the discriminator turns it
// into picture noise (the noise the picture is read with; noise confined to the passband
// reads about 9 dB better there than white noise of the same stated ratio).
struct BurstSnr {
    double passbandDb = 0.0;
    double demodulatedDb = 0.0;
};

// The burst starting at start whose tone has the given step.
BurstSnr MeasureBurstSnr(const SampleRing<std::int8_t>& raw, double start, double toneStep);

// Whether the burst starting at start stands out from the picture after it in bin's tone (a
// steady carrier near the sync tone, which also scores as a burst, does not).
bool BurstStandsOut(const SampleRing<std::int8_t>& raw, double start, int bin);

// The sync tone in the burst starting at start, from correlator bin bin's tone.
BurstTone MeasureBurstTone(const SampleRing<std::int8_t>& raw, double start, int bin);

}  // namespace nimbrel::robust
