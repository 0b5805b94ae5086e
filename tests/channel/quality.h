// SPDX-License-Identifier: GPL-3.0-or-later
// Picture quality of a receiver on a simulated channel, and one-call measurement of a channel
// case, for the receivers' quality tests and the benchmark table.
//
// The exact receiver's picture (130 samples of each line in columns 15-144, row pairs 1-59) is
// compared with the grey that a settled exact receiver gives for each transmitted sample, at the
// one line offset that fits the frame best. The robust receiver's picture (the picture as sent,
// 160 x 120, each transmitted pixel twice wide and twice high) is compared with the sent picture
// in the same layout, leaving out the black columns 0-5 and rows 118-119. The exact receiver's
// picture can also be scored the robust receiver's way: brought into the sent picture's layout
// and compared with the sent picture itself, so that both receivers meet the same reference.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/rx/robust/robust_receiver.h"
#include "tests/channel/channel.h"
#include "tests/channel/test_pictures.h"

namespace nimbrel::channel {

// Running sums for a correlation and a mean difference of x (received) against y (reference).
struct Fit {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;

    void Add(double x, double y) {
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    double Correlation() const {
        const double vx = sxx - sx * sx / n;
        const double vy = syy - sy * sy / n;
        if (vx <= 1e-9 || vy <= 1e-9)
            return 0.0;
        return (sxy - sx * sy / n) / std::sqrt(vx * vy);
    }
    double Bias() const { return (sx - sy) / n; }
};

struct FrameQuality {
    int sentFrame = -1;        // the transmitted frame the picture was delivered for
    double correlation = 0.0;  // Pearson correlation with the reference
    double greyBias = 0.0;     // mean received grey minus mean reference grey, at the best fit
    bool inPlace = false;      // the best fit is where the picture should be
    // Exact receiver: the best line offset less the locked one, in samples. Robust receiver:
    // the best shift in picture columns and rows (columns up to PathShiftColumns, as far as a
    // frame placed on the other path of a two-path channel lies; rows up to 2).
    int offset = 0;
    int rowOffset = 0;
    // Robust receiver: the correlation at each column shift -PathShiftColumns ..
    // PathShiftColumns, at the best row shift; for telling a picture moved from one fitted a
    // little better elsewhere by noise.
    std::vector<float> shiftFit;
    // Robust receiver: the sent picture's correlation with itself moved 0 .. 2 PathShiftColumns
    // columns, how much a shift costs the picture at all.
    std::vector<float> selfFit;
    // Robust receiver: how many of its 59 x 80 sent pixels the picture's errors leave
    // independent of each other (fewer where the errors are akin from pixel to pixel).
    double independentPixels = 59.0 * 80.0;
    // Robust receiver: its status when it delivered the picture.
    double clockPpm = 0.0;
    bool clockMeasured = false;  // clockPpm is a measurement, not the stand-in before one
    bool locked = false;
    // Robust receiver, over every row where the picture should be: the rms of half of each sent
    // column 5-77 less the mean of its two neighbours (a column-to-column zigzag of +-a gives a;
    // a straight ramp 0), and the first and the last sent column (3 and 79) less the straight
    // line through their next two (mean over the rows).
    double zigzagRms = 0.0;
    double firstColumnDeviation = 0.0;
    double lastColumnDeviation = 0.0;
};

// Picture columns a robust picture's placement is looked for either side: a frame placed on the
// other path of a two-path channel lies up to 4 ms (44 samples, 53 columns) off.
inline constexpr int PathShiftColumns = 60;

struct Quality {
    std::vector<FrameQuality> frames;  // every picture delivered, in order
    // Over the pictures of transmitted frame 4 on (the 5th frame on):
    int measured = 0;
    double medianCorrelation = 0.0;
    double medianBias = 0.0;
    double inPlaceShare = 0.0;
    FrameQuality last;  // the last picture delivered
    // First transmitted frame from which every picture is in place; -1 if the last one is not.
    int inPlaceFrom = -1;
    int firstPicture = -1;        // the transmitted frame of the first picture; -1 for none
    double deliveredShare = 0.0;  // pictures delivered for the frames from the 5th on
    // Share of the pictures from the 5th frame on whose placement (offset) is within one sent
    // column of the picture before, or that fit nearly as well there (within the margin that
    // counts a picture in place: noise moves the best fit of a smooth, noisy picture a few
    // columns either way while its lines stay put); 1 when there is at most one picture.
    double steadyShare = 0.0;
    // Robust receiver, over the pictures from the 5th frame on whose clock was measured (the
    // receiver says "measuring" for the others): the median clock reading and the largest
    // difference from the sender's true clock.
    double medianClockPpm = 0.0;
    double worstClockError = 0.0;
    // Robust receiver: the share of those pictures whose clock was measured.
    double clockMeasuredShare = 0.0;
};

// Whether picture f lies within one sent column of the picture before it: its best fit does, or
// (robust receiver) a fit there is as good as its best to within the margin that counts a
// picture in place. The steadiness in Quality counts these.
bool SteadyAfter(const FrameQuality& f, const FrameQuality& before);

// Where a locked exact receiver puts transmitted sample i of a line: line position i + this.
// The line sync is found a sample or two later after bright picture content than after dark,
// so a settled receiver lies within a sample or two of it: -3 to 0 on the test pictures.
inline constexpr int ExactLockedOffset = -1;

// One exact-receiver picture (the RxPicture at a frame boundary) against the sent picture.
FrameQuality ExactFrameQuality(const std::uint8_t* rxPicture, const TxPicture& sent);
// One robust-receiver picture against the sent picture.
FrameQuality RobustFrameQuality(const std::uint8_t* picture, const TxPicture& sent);

// The sent picture in the robust receiver's layout.
robust::Picture SentLayout(const TxPicture& sent);

// The exact receiver's picture in the sent picture's layout (the robust receiver's): each sent
// column the mean of the line samples the sender spent on it (TxColumnGrid), read where a locked
// exact receiver shows them (ExactLockedOffset), line period r + 1 as sent row r. The station
// window shows the exact picture one sample a pixel with no conversion of its own, so this is
// the one conversion. Sent column 79's only sample lies just past the 130 shown columns; it takes
// the last one shown, as a resampler holds its edge, so that the score is the reception's and
// not the crop's. Columns 0-5 and rows 118-119 are black, as the robust receiver leaves them.
robust::Picture ExactInSentLayout(const std::uint8_t* rxPicture);
// One exact-receiver picture scored as a robust-receiver picture is: in the sent layout, against
// the sent picture, with the same shift search (offsets in picture columns and rows).
FrameQuality ExactFrameQualityAgainstSent(const std::uint8_t* rxPicture, const TxPicture& sent);

// What the exact receiver's pictures are compared with: the grey a settled exact receiver gives
// for each sent sample at the best line offset (its own response included), or the sent picture
// where it should be, or the sent picture where it fits best (within PathShiftColumns columns
// and 2 rows: its blur and noise are counted as the robust receiver's are, its placement not).
enum class ExactReference { SettledGrey, SentPicture, SentPictureBestPlaced };

Quality MeasureExact(const Transmission& tx, const Channel& channel);
Quality MeasureRobust(const Transmission& tx, const Channel& channel, robust::Options options = {});
// The same on samples already simulated (Simulate(tx, channel)), to run several receivers on
// one simulation.
Quality MeasureExact(const std::vector<std::uint8_t>& bytes, const Transmission& tx,
                     const Channel& channel,
                     ExactReference reference = ExactReference::SettledGrey);
Quality MeasureRobust(const std::vector<std::uint8_t>& bytes, const Transmission& tx,
                      const Channel& channel, robust::Options options = {});

// What a receiver makes of an input with no picture signal (SignalLess).
struct SignalLessResult {
    int pictures = 0;            // robust: pictures delivered; exact: frames ended by a frame sync
    int lockReports = 0;         // robust: times the status turned to locked
    double lockedSeconds = 0.0;  // robust: time the status showed locked
};
SignalLessResult ReceiveExact(const std::vector<std::uint8_t>& bytes);
SignalLessResult ReceiveRobust(const std::vector<std::uint8_t>& bytes,
                               robust::Options options = {});

enum class ReceiverKind { Exact, Robust };

// A channel and what is sent through it, for tables of cases.
struct ChannelCase {
    const char* name = "clean";
    Channel channel;
    PictureKind picture = PictureKind::Structured;
    int frames = 12;
    // From this frame on the picture is changeTo instead (a scene change); -1 for a still scene.
    int changeAt = -1;
    PictureKind changeTo = PictureKind::Portrait;
};

Transmission CaseTransmission(const ChannelCase& c);
Quality Measure(const ChannelCase& c, ReceiverKind receiver, robust::Options options = {});

}  // namespace nimbrel::channel
