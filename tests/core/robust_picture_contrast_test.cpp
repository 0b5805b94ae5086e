// SPDX-License-Identifier: GPL-3.0-or-later
// The robust receiver's picture filter for the picture's contrast: on a strong signal a pale
// picture is read smoother, as the noise costs it more against its small spread of grey.
#include <gtest/gtest.h>

#include <array>

#include "tests/channel/quality.h"

namespace nimbrel::channel {
namespace {

// 0.901 (the exact receiver 0.916); read through the filters for the measured ratio alone, 0.876.
TEST(RobustPictureContrast, PalePicturesReadSmoother) {
    Channel channel;
    channel.snrDb = 20;
    channel.noise = NoiseKind::Passband;
    constexpr std::array<PictureKind, 3> Pictures = {PictureKind::Structured, PictureKind::Face,
                                                     PictureKind::Street};
    double robust = 0.0, exact = 0.0;
    for (PictureKind kind : Pictures) {
        const Transmission tx = Transmission::Still(MakePalePicture(kind), 10);
        robust += MeasureRobust(tx, channel).medianCorrelation / Pictures.size();
        exact += MeasureExact(tx, channel).medianCorrelation / Pictures.size();
    }
    EXPECT_GE(robust, 0.892) << "exact " << exact;
}

}  // namespace
}  // namespace nimbrel::channel
