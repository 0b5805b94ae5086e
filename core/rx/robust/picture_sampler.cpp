// Picture sampler; see picture_sampler.h.
#include "core/rx/robust/picture_sampler.h"

namespace nimbrel::robust {

namespace {

// First sample of each column within its line, and one past the last column's end.
constexpr auto Columns = [] {
    std::array<int, ColumnsPerLine + 1> first{};
    for (int c = 0; c < ColumnsPerLine; ++c)
        first[c] = ColumnStart(c);
    first[ColumnsPerLine] = SamplesPerLine;
    return first;
}();

}  // namespace

void SamplePicture(const SampleRing<float>& step, double delay, const LineFit& fit, double tuning,
                   int lines, GreyFrame& grey) {
    const double scale = fit.linePeriod / SamplesPerLine;
    for (int r = 0; r < lines && r < PictureLinesPerFrame; ++r) {
        const double start = LineStart(fit, r + 1) + delay;
        float* row = grey.data() + r * ColumnsPerLine;
        for (int c = 0; c < FirstPictureColumn; ++c)
            row[c] = 0.0f;
        for (int c = FirstPictureColumn; c < ColumnsPerLine; ++c) {
            const int a = Columns[c];
            const int b = Columns[c + 1];
            double sum = 0.0;
            for (int i = a; i < b; ++i)
                sum += step.At(start + i * scale);
            row[c] = static_cast<float>(GreyOfStep(sum / (b - a) - tuning));
        }
    }
}

}  // namespace nimbrel::robust
