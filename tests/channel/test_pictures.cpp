// SPDX-License-Identifier: GPL-3.0-or-later
// Test pictures; see test_pictures.h.
#include "tests/channel/test_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace nimbrel::channel {

namespace {

// Callers compute in int and may go past the grey range; the clamp comes before the narrowing, as
// 256 would otherwise wrap to black. Only the grey is limited: row and col must already lie inside
// the picture.
void Set(TxPicture& p, int row, int col, int v) {
    p[static_cast<std::size_t>(row * TxPictureWidth + col)] =
        static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Four bands from top to bottom: eight grey bars, a ramp from black to white, a checker board
// of 5 x 5 squares, and vertical stripes of falling width.
TxPicture Structured() {
    TxPicture p{};
    for (int row = 0; row < TxPictureHeight; ++row) {
        for (int col = 0; col < TxPictureWidth; ++col) {
            int v;
            if (row < 15)
                v = (col / 10) * 255 / 7;
            else if (row < 30)
                v = col * 255 / 79;
            else if (row < 45)
                v = ((col / 10 + row / 5) % 2) ? 230 : 25;
            else
                v = (col < 40   ? (col / 8) % 2
                     : col < 64 ? (col / 6) % 2
                                : (col / 4) % 2)
                        ? 200
                        : 60;
            Set(p, row, col, v);
        }
    }
    return p;
}

TxPicture Ramp() {
    TxPicture p{};
    // The largest value is 3 * 79 = 237, so at this width the modulo never wraps and each row
    // rises steadily.
    for (int row = 0; row < TxPictureHeight; ++row)
        for (int col = 0; col < TxPictureWidth; ++col)
            Set(p, row, col, (3 * col) % 256);
    return p;
}

TxPicture Portrait() {
    TxPicture p{};
    for (int row = 0; row < TxPictureHeight; ++row) {
        for (int col = 0; col < TxPictureWidth; ++col) {
            const double dx = (col - 42) / 22.0;
            const double dy = (row - 27) / 20.0;
            // Distance from the centre at column 42, row 27, scaled so that the ellipse's rim lies
            // at r = 1.
            const double r = std::sqrt(dx * dx + dy * dy);
            const double background = 40.0 + 80.0 * row / 59.0;
            const double disc = 215.0 - 40.0 * dy;
            // Blend weight: 0 at the rim and beyond, 1 from r = 5/6 inwards. At r = 0.9 it is 0.6,
            // so the rim fades over the outer sixth of the radius.
            const double edge = std::clamp((1.0 - r) * 6.0, 0.0, 1.0);
            Set(p, row, col, static_cast<int>(background + (disc - background) * edge));
        }
    }
    return p;
}

TxPicture Blocks() {
    TxPicture p{};
    // The picture depends on the seed and on the order of the draws. The standard fixes the
    // engine's sequence but not the distribution's, so another standard library may give other
    // greys.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> grey(0, 255);
    int blocks[10][10];
    for (auto& row : blocks)
        for (int& v : row)
            v = grey(rng);
    for (int row = 0; row < TxPictureHeight; ++row)
        for (int col = 0; col < TxPictureWidth; ++col)
            Set(p, row, col, blocks[row / 6][col / 8]);
    return p;
}

// Smooth random texture in about -1 .. 1: value noise on a grid of `cell` pixels, bilinearly
// interpolated, from a fixed seed.
class Texture {
  public:
    Texture(std::uint32_t seed, double cell) : cell_(cell) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (double& v : grid_)
            v = value(rng);
    }
    // Blends the four grid values around the point, so the result never leaves their range.
    // Coordinates must not be negative, since % would then give a negative index. The grid repeats
    // after 64 cells: with a cell of 1, column 64 equals column 0, and whole pixels return grid
    // values without any blending.
    double operator()(double row, double col) const {
        const double y = row / cell_, x = col / cell_;
        const int y0 = static_cast<int>(y), x0 = static_cast<int>(x);
        const double fy = y - y0, fx = x - x0;
        const auto at = [&](int r, int c) { return grid_[(r % Size) * Size + (c % Size)]; };
        const double top = at(y0, x0) + fx * (at(y0, x0 + 1) - at(y0, x0));
        const double bottom = at(y0 + 1, x0) + fx * (at(y0 + 1, x0 + 1) - at(y0 + 1, x0));
        return top + fy * (bottom - top);
    }

  private:
    static constexpr int Size = 64;
    double cell_;
    std::array<double, Size * Size> grid_{};
};

// A linear ramp cut off at 0 and 1; the caller passes its distance from an edge divided by the
// width of the fade.
double Smooth(double edge) {
    return std::clamp(edge, 0.0, 1.0);
}

// Painted back to front for each pixel: sky and sun, ground, trunk, crown. Each later layer
// overwrites v, so the order of the tests decides what hides what.
TxPicture Landscape() {
    TxPicture p{};
    const Texture clouds(11, 9.0), fields(12, 2.5), grain(13, 1.0);
    for (int row = 0; row < TxPictureHeight; ++row) {
        for (int col = 0; col < TxPictureWidth; ++col) {
            double v = 150.0 + 70.0 * (1.0 - row / 30.0) + 18.0 * clouds(row, col);  // sky
            const double sun = std::hypot(col - 62.0, row - 10.0);
            // Full brightness up to 4.5 pixels from the centre, half at 5.25 and none from 6. The
            // sum can pass 255 here and relies on the clamp in Set.
            v += 90.0 * Smooth((6.0 - sun) / 1.5);
            // The ridge's row, between 20 and 40; rows count downwards, so a larger row is ground.
            const double hill = 30.0 + 6.0 * std::sin(col / 9.0) + 4.0 * std::sin(col / 4.3 + 1);
            if (row > hill)
                v = 55.0 + 25.0 * (row - hill) / 30.0 + 20.0 * fields(row, col) +
                    8.0 * grain(row, col);
            // A tree: trunk and a round crown.
            if (col >= 17 && col <= 19 && row > 26 && row < 44)
                v = 35.0;
            const double crown = std::hypot((col - 18.0) / 8.0, (row - 24.0) / 7.0);
            // Tested after the trunk, so the crown covers the trunk's rows 27 to 30. Tripled
            // coordinates shrink the cloud texture's 9-pixel cells to 3.
            if (crown < 1.0)
                v = 45.0 + 30.0 * clouds(row * 3.0, col * 3.0) + 15.0 * (1.0 - crown);
            Set(p, row, col, static_cast<int>(v));
        }
    }
    return p;
}

TxPicture Face() {
    TxPicture p{};
    const Texture wall(21, 12.0), skin(22, 3.0), hair(23, 1.2);
    for (int row = 0; row < TxPictureHeight; ++row) {
        for (int col = 0; col < TxPictureWidth; ++col) {
            double v = 170.0 - 1.2 * col + 20.0 * wall(row, col);  // lit from the left
            const double fx = (col - 40.0) / 15.0, fy = (row - 25.0) / 19.0;
            const double face = std::hypot(fx, fy);
            // Positive below a parabola with its top at row 47, column 40; 20 columns to either
            // side the outline lies 8 rows lower.
            const double shoulders = (row - 47.0) - 0.02 * (col - 40.0) * (col - 40.0);
            if (shoulders > 0)
                v = 70.0 + 25.0 * wall(row * 2.0, col * 2.0);
            if (face < 1.0) {
                // fx and fy run from -1 to 1 across the face, so the left rim is 90 greys lighter
                // than the right one. Hair, eyes and mouth then overwrite this shade.
                v = 185.0 - 45.0 * fx - 25.0 * face * face + 6.0 * skin(row, col);
                if (fy < -0.55)  // hair
                    v = 40.0 + 25.0 * hair(row, col);
                // Doubling the vertical distance flattens the eyes: they cover rows 22-24, five
                // columns each, around columns 34 and 46.
                for (const double eye : {-0.4, 0.4})
                    if (std::hypot(fx - eye, (fy + 0.12) * 2.0) < 0.16)
                        v = 30.0;
                if (std::abs(fy - 0.45) < 0.05 && std::abs(fx) < 0.3)
                    v = 95.0;  // mouth
            } else if (face < 1.12 && fy < 0.2) {
                // A rim of hair just outside the face, ending at row 28 so that the jaw stays
                // clear.
                v = 40.0 + 25.0 * hair(row, col);
            }
            Set(p, row, col, static_cast<int>(v));
        }
    }
    return p;
}

TxPicture Street() {
    TxPicture p{};
    const Texture plaster(31, 6.0), grain(32, 1.0);
    for (int row = 0; row < TxPictureHeight; ++row) {
        for (int col = 0; col < TxPictureWidth; ++col) {
            double v = 205.0 - row;  // sky
            const int house = col / 20;
            const int roof = 8 + 5 * (house % 2);
            if (row >= roof && row < 44) {
                // The remainder varies the wall's shade from house to house: 0, 2, 1, 0 for the
                // four houses, or 120, 190, 155, 120 before the plaster.
                v = 120.0 + 35.0 * ((house * 53) % 3) + 15.0 * plaster(row, col);
                // Position within the house, measured from its own roof, so the windows, repeating
                // every 10 rows, move down with a lower roof.
                const int x = col % 20, y = row - roof;
                if (x >= 3 && x < 8 && y % 10 >= 3 && y % 10 < 8)
                    v = 45.0 + 50.0 * (y % 10 == 3);  // windows, their upper edges lit
                if (x >= 12 && x < 17 && y % 10 >= 3 && y % 10 < 8)
                    v = 60.0;
                if (x >= 9 && x < 12 && row >= 34)
                    v = 30.0;  // door
            }
            if (row >= 44) {
                // Dividing by the distance below row 40 gives the perspective: the centre line is
                // one column wide at row 44 and five at row 59. The divisor is at least 4 because
                // the road starts at row 44.
                const double lane = std::abs(col - 40.0) / (row - 40.0);
                // The row / 3 test breaks the centre line into dashes three rows long.
                v = 85.0 + 10.0 * grain(row, col) + (lane < 0.15 && (row / 3) % 2 ? 120.0 : 0.0);
            }
            v += 6.0 * grain(row * 1.7, col * 1.3);
            Set(p, row, col, static_cast<int>(v));
        }
    }
    return p;
}

}  // namespace

// Black becomes 183, 128 becomes 215 and white 246; the division truncates towards zero. All
// results fit in a byte, so no clamp is needed.
TxPicture MakePalePicture(PictureKind kind) {
    TxPicture p = MakePicture(kind);
    for (auto& v : p)
        v = static_cast<std::uint8_t>(215 + (v - 128) / 4);
    return p;
}

TxPicture MakePicture(PictureKind kind) {
    switch (kind) {
        case PictureKind::Structured:
            return Structured();
        case PictureKind::Ramp:
            return Ramp();
        case PictureKind::Portrait:
            return Portrait();
        case PictureKind::Blocks:
            return Blocks();
        case PictureKind::Landscape:
            return Landscape();
        case PictureKind::Face:
            return Face();
        case PictureKind::Street:
            return Street();
    }
    // Reached only for a value that is none of the enumerators; a new kind needs its case both
    // here and in PictureName.
    return {};
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view PictureName(PictureKind kind) {
    switch (kind) {
        case PictureKind::Structured:
            return "structured";
        case PictureKind::Ramp:
            return "ramp";
        case PictureKind::Portrait:
            return "portrait";
        case PictureKind::Blocks:
            return "blocks";
        case PictureKind::Landscape:
            return "landscape";
        case PictureKind::Face:
            return "face";
        case PictureKind::Street:
            return "street";
    }
    return "?";
}

}  // namespace nimbrel::channel
