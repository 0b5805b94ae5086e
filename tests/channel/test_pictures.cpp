// Test pictures; see test_pictures.h.
#include "tests/channel/test_pictures.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace nimbrel::channel {

namespace {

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
            const double r = std::sqrt(dx * dx + dy * dy);
            const double background = 40.0 + 80.0 * row / 59.0;
            const double disc = 215.0 - 40.0 * dy;
            const double edge = std::clamp((1.0 - r) * 6.0, 0.0, 1.0);
            Set(p, row, col, static_cast<int>(background + (disc - background) * edge));
        }
    }
    return p;
}

TxPicture Blocks() {
    TxPicture p{};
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

}  // namespace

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
    }
    return {};
}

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
    }
    return "?";
}

}  // namespace nimbrel::channel
