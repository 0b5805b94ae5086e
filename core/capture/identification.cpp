// SPDX-License-Identifier: GPL-3.0-or-later
// Station identification; see identification.h.
#include "core/capture/identification.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace nimbrel {

namespace {

constexpr int GlyphWidth = 3;
constexpr int GlyphHeight = 5;
constexpr int PixelWidth = 2;  // picture columns per font pixel
constexpr int Advance = GlyphWidth * PixelWidth + 1;  // one column of ground between characters
constexpr int LineAdvance = GlyphHeight + 1;  // and between lines
constexpr int Margin = 1;                     // ground around the text inside the box
// Picture left between the box and the edge; more on the right, where the last columns of a
// line fall at the receiver's line end and may be cut off there.
constexpr int Inset = 1;
constexpr int InsetRight = 3;

// The part of the picture that goes on air.
constexpr int VisibleLeft = 3;
constexpr int VisibleRight = TxPictureWidth;        // one past the last column
constexpr int VisibleBottom = TxPictureHeight - 1;  // one past the last row sent

// Each row of a glyph is three bits, the leftmost pixel the highest bit. Zero and the letter O
// differ (square against round), as do 1 and I, 5 and S, 8 and B.
struct Glyph {
    char c;
    std::array<std::uint8_t, GlyphHeight> rows;
};

constexpr Glyph Font[] = {
    {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},  {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}},
    {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}},  {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
    {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}},  {'K', {5, 6, 4, 6, 5}}, {'L', {4, 4, 4, 4, 7}},
    {'M', {5, 7, 7, 5, 5}}, {'N', {7, 5, 5, 5, 5}},  {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}},
    {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}},  {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 2, 2}},  {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}},
    {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}},  {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 2}},
    {'2', {6, 1, 2, 4, 7}}, {'3', {6, 1, 2, 1, 6}},  {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 6, 1, 6}},
    {'6', {3, 4, 6, 5, 2}}, {'7', {7, 1, 1, 2, 2}},  {'8', {7, 5, 7, 5, 7}}, {'9', {2, 5, 3, 1, 6}},
    {' ', {0, 0, 0, 0, 0}}, {'/', {1, 1, 2, 4, 4}},  {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}},
    {',', {0, 0, 0, 2, 4}}, {':', {0, 2, 0, 2, 0}},  {'!', {2, 2, 2, 0, 2}}, {'?', {6, 1, 2, 0, 2}},
    {'+', {0, 2, 7, 2, 0}}, {'=', {0, 7, 0, 7, 0}},  {'#', {5, 7, 5, 7, 5}}, {'(', {1, 2, 2, 2, 1}},
    {')', {4, 2, 2, 2, 4}}, {'\'', {2, 2, 0, 0, 0}},
};

const Glyph* FindGlyph(char c) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : Font) {
        if (g.c == upper)
            return &g;
    }
    return nullptr;
}

// The lines of the box: the callsign, then the text when there is one; each cut to fit.
struct Lines {
    std::string_view line[2];
    int count = 0;
};

Lines LinesOf(const Identification& id) {
    Lines lines;
    if (!id.enabled)
        return lines;
    for (const std::string* s : {&id.callsign, &id.text}) {
        if (!s->empty())
            lines.line[lines.count++] =
                std::string_view(*s).substr(0, static_cast<std::size_t>(IdentificationMaxChars));
    }
    return lines;
}

void DrawGlyph(char c, int x, int y, TxPicture& picture) {
    const Glyph* g = FindGlyph(c);
    if (g == nullptr)
        g = FindGlyph('?');
    for (int row = 0; row < GlyphHeight; ++row) {
        for (int col = 0; col < GlyphWidth; ++col) {
            if ((g->rows[row] >> (GlyphWidth - 1 - col)) & 1) {
                auto* at = picture.data() + static_cast<std::size_t>(y + row) * TxPictureWidth +
                           x + col * PixelWidth;
                std::fill_n(at, PixelWidth, IdentificationInk);
            }
        }
    }
}

}  // namespace

IdentificationBox PlaceIdentification(const Identification& id) {
    const Lines lines = LinesOf(id);
    if (lines.count == 0)
        return {};
    std::size_t longest = 0;
    for (int i = 0; i < lines.count; ++i)
        longest = std::max(longest, lines.line[i].size());
    IdentificationBox box;
    box.width = 2 * Margin + static_cast<int>(longest) * Advance - 1;
    box.height = 2 * Margin + lines.count * LineAdvance - 1;
    const bool left =
        id.corner == IdentificationCorner::TopLeft || id.corner == IdentificationCorner::BottomLeft;
    const bool top =
        id.corner == IdentificationCorner::TopLeft || id.corner == IdentificationCorner::TopRight;
    box.x = left ? VisibleLeft + Inset : VisibleRight - InsetRight - box.width;
    box.y = top ? Inset : VisibleBottom - Inset - box.height;
    return box;
}

void DrawIdentification(const Identification& id, TxPicture& picture) {
    const IdentificationBox box = PlaceIdentification(id);
    if (box.width == 0)
        return;
    for (int y = box.y; y < box.y + box.height; ++y) {
        std::fill_n(picture.begin() + static_cast<std::ptrdiff_t>(y) * TxPictureWidth + box.x,
                    box.width, IdentificationGround);
    }
    const Lines lines = LinesOf(id);
    for (int i = 0; i < lines.count; ++i) {
        int x = box.x + Margin;
        const int y = box.y + Margin + i * LineAdvance;
        for (char c : lines.line[i]) {
            DrawGlyph(c, x, y, picture);
            x += Advance;
        }
    }
}

bool HasGlyph(char c) {
    return FindGlyph(c) != nullptr;
}

namespace {
constexpr std::pair<IdentificationCorner, const char*> CornerNames[] = {
    {IdentificationCorner::TopLeft, "top-left"},
    {IdentificationCorner::TopRight, "top-right"},
    {IdentificationCorner::BottomLeft, "bottom-left"},
    {IdentificationCorner::BottomRight, "bottom-right"},
};
}  // namespace

const char* CornerName(IdentificationCorner corner) {
    for (const auto& [c, name] : CornerNames) {
        if (c == corner)
            return name;
    }
    return "bottom-right";
}

std::optional<IdentificationCorner> ParseCorner(std::string_view name) {
    for (const auto& [c, n] : CornerNames) {
        if (name == n)
            return c;
    }
    return std::nullopt;
}

}  // namespace nimbrel
