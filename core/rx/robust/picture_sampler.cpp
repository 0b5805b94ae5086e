// Picture sampler; see picture_sampler.h.
#include "core/rx/robust/picture_sampler.h"

namespace nimbrel::robust {

void SamplePicture(const SampleRing<float>& step, double delay, const LineFit& fit, double tuning,
                   int lines, GreyFrame& grey) {
    const double scale = fit.linePeriod / SamplesPerLine;
    for (int r = 0; r < lines && r < PictureLinesPerFrame; ++r) {
        const double start = LineStart(fit, r + 1) + delay;
        float* row = grey.data() + r * ColumnsPerLine;
        for (int c = 0; c < FirstPictureColumn; ++c)
            row[c] = 0.0f;
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
            const int a = TxColumnGrid.firstSample[c];
            const int b = TxColumnGrid.firstSample[c + 1];
            double sum = 0.0;
            for (int i = a; i < b; ++i)
                sum += step.At(start + i * scale);
            row[c] = static_cast<float>(GreyOfStep(sum / (b - a) - tuning));
        }
    }
}

}  // namespace nimbrel::robust
