// SPDX-License-Identifier: GPL-3.0-or-later
// The robust receiver's band edge: a signal through an SSB receiver's filter is told from one
// that is not (clean, in passband or white noise, through Opus, through two-path fading), on
// pictures of little and of much detail, soon after the signal starts and steadily after that;
// and through the filter the picture reads as sharp as without it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/rx/robust/band_edge.h"
#include "tests/channel/quality.h"

namespace nimbrel::channel {
namespace {

struct EdgeCase {
    const char* name;
    Channel channel;
    bool filtered;
};

Channel Noisy(double db, NoiseKind noise, bool ssb = false) {
    Channel c;
    c.snrDb = db;
    c.noise = noise;
    c.ssbFilter = ssb;
    return c;
}

// The decision at every block of the input from the given sample on must be the expected one.
TEST(RobustBandEdge, TellsAnSsbFilterFromAnUnfilteredSignal) {
    Channel ssb;
    ssb.ssbFilter = true;
    Channel opus;
    opus.codec = Codec::Opus16kHz;
    Channel faded = Noisy(20, NoiseKind::Passband);
    faded.fading = Watterson(FadingPreset::Poor);
    const std::array<EdgeCase, 7> cases = {{
        {"clean", Channel{}, false},
        {"passband noise 20 dB", Noisy(20, NoiseKind::Passband), false},
        {"white noise 20 dB", Noisy(20, NoiseKind::White), false},
        {"Opus 16 kbit/s", opus, false},
        {"CCIR poor 20 dB", faded, false},
        {"SSB filter", ssb, true},
        {"SSB filter, 20 dB in the passband", Noisy(20, NoiseKind::Passband, true), true},
    }};
    // The smooth portrait has the least detail beyond the white tone, the blocks the most.
    for (PictureKind picture :
         {PictureKind::Portrait, PictureKind::Structured, PictureKind::Blocks}) {
        for (const EdgeCase& c : cases) {
            const std::vector<std::uint8_t> bytes =
                Simulate(Transmission::Still(MakePicture(picture), 8), c.channel);
            robust::BandEdge edge;
            int wrong = 0, checked = 0;
            for (std::size_t at = 0; at + 512 <= bytes.size(); at += 512) {
                int samples[512];
                for (int i = 0; i < 512; ++i)
                    samples[i] = bytes[at + static_cast<std::size_t>(i)] - 128;
                robust::BandEdgeSamples(edge, samples, 512);
                // Decided by the third frame.
                if (at >= static_cast<std::size_t>(c.channel.leadIn + 2 * 7920)) {
                    ++checked;
                    wrong += edge.filtered != c.filtered ? 1 : 0;
                }
            }
            EXPECT_GT(checked, 0);
            EXPECT_EQ(wrong, 0) << c.name << ", picture " << static_cast<int>(picture)
                                << ", measure " << robust::BandEdgeDb(edge) << " dB";
        }
    }
}

// Silence gives no measure and no decision.
TEST(RobustBandEdge, SilenceIsNotTakenForAFilter) {
    robust::BandEdge edge;
    std::vector<int> silence(40000, 0);
    robust::BandEdgeSamples(edge, silence.data(), silence.size());
    EXPECT_FALSE(edge.filtered);
    EXPECT_EQ(robust::BandEdgeDb(edge), 0.0);
}

// Through the SSB filter the bright tones' detail is blurred; read through the filters fitted
// for it, the pictures of the finest detail come out sharper than the exact receiver's by a
// clear margin (0.957 against 0.937 on these three; with the filters for an unfiltered signal,
// 0.943).
TEST(RobustBandEdge, SsbFilteredPicturesKeepTheirDetail) {
    Channel ssb;
    ssb.ssbFilter = true;
    constexpr std::array<PictureKind, 3> Pictures = {PictureKind::Structured, PictureKind::Face,
                                                     PictureKind::Street};
    double robust = 0.0, exact = 0.0;
    for (PictureKind picture : Pictures) {
        ChannelCase c;
        c.channel = ssb;
        c.picture = picture;
        c.frames = 10;
        robust += Measure(c, ReceiverKind::Robust).medianCorrelation / Pictures.size();
        exact += Measure(c, ReceiverKind::Exact).medianCorrelation / Pictures.size();
    }
    EXPECT_GE(robust, 0.952);
    EXPECT_GE(robust, exact + 0.012) << "exact " << exact;
}

}  // namespace
}  // namespace nimbrel::channel
