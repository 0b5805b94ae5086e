// SPDX-License-Identifier: GPL-3.0-or-later
// Station identification drawn into the TxPicture and from there into the TxFrameStore.
#include "core/capture/identification.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace nimbrel {
namespace {

// Draws the identification into a uniformly grey picture and reads the pixels back to check the
// box's place and size, the glyph shapes and the untouched surroundings. PlaceIdentification gives
// the box, DrawIdentification paints it, and GlyphAt turns painted pixels into a string that a
// test can compare. Grey has to differ from both ink and ground, because finding it is how the
// tests know that nothing was drawn there.
constexpr std::uint8_t Grey = 128;

TxPicture GreyPicture() {
    TxPicture picture;
    picture.fill(Grey);
    return picture;
}

// Rows lie one after the other, so (4, 1) is index 1 * 80 + 4 = 84. An x past the end of a row
// would silently read the next row.
std::uint8_t At(const TxPicture& p, int x, int y) {
    return p[static_cast<std::size_t>(y) * TxPictureWidth + x];
}

// The font's pixels of a character drawn at (x, y) in the picture, as rows of '#' and '.', each
// font pixel two columns wide.
std::string GlyphAt(const TxPicture& p, int x, int y) {
    std::string rows;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 3; ++c) {
            // A glyph is 3 font pixels or 6 columns wide and 5 rows high; font column c covers
            // picture columns x + 2c and x + 2c + 1.
            const std::uint8_t a = At(p, x + 2 * c, y + r), b = At(p, x + 2 * c + 1, y + r);
            EXPECT_EQ(a, b) << "a font pixel is two equal columns";
            // A pixel that is neither ink nor ground becomes '?', so a glyph that was never drawn
            // fails the comparison and shows why.
            rows += a == IdentificationInk ? '#' : a == IdentificationGround ? '.' : '?';
        }
        rows += '/';
    }
    return rows;
}

Identification Id(std::string call, std::string text, IdentificationCorner corner) {
    return Identification{true, std::move(call), std::move(text), corner};
}

// The cases give only x and y of the box; its size is the same in every corner and is checked in
// the test itself.
struct CornerCase {
    IdentificationCorner corner;
    IdentificationBox box;  // "K1" alone: 2 characters of 7 columns less one, a margin around
};

// The corner's name, where GoogleTest prints GetParam() beside the test's name.
void PrintTo(const CornerCase& c, std::ostream* os) {
    *os << CornerName(c.corner);
}

class IdentificationCorners : public ::testing::TestWithParam<CornerCase> {};

TEST_P(IdentificationCorners, BoxInTheCornerOnTheAirPartOnly) {
    const CornerCase c = GetParam();
    const Identification id = Id("K1", "", c.corner);
    const IdentificationBox box = PlaceIdentification(id);
    // A right-hand box covers columns 62 to 76 and a bottom one rows 51 to 57.
    EXPECT_EQ(box.x, c.box.x);
    EXPECT_EQ(box.y, c.box.y);
    // Two characters take 2 * 7 - 1 = 13 columns and the margins add 2; the height is 5 font rows
    // plus 2.
    EXPECT_EQ(box.width, 15);
    EXPECT_EQ(box.height, 7);

    TxPicture picture = GreyPicture();
    DrawIdentification(id, picture);
    for (int y = 0; y < TxPictureHeight; ++y) {
        for (int x = 0; x < TxPictureWidth; ++x) {
            const bool inside =
                x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
            const std::uint8_t v = At(picture, x, y);
            if (!inside) {
                ASSERT_EQ(v, Grey) << x << "," << y << " outside the box is untouched";
            } else {
                ASSERT_TRUE(v == IdentificationInk || v == IdentificationGround) << x << "," << y;
                // Columns 0-2 carry the line sync and row 59 is never sent.
                ASSERT_GE(x, 3);
                ASSERT_LT(y, 59);
            }
        }
    }
    // The first glyph starts one pixel inside the margin, and the next one 7 columns later, at 1 +
    // 7 = 8.
    EXPECT_EQ(GlyphAt(picture, box.x + 1, box.y + 1), "#.#/##./#../##./#.#/");
    EXPECT_EQ(GlyphAt(picture, box.x + 8, box.y + 1), ".#./##./.#./.#./.#./");
}

INSTANTIATE_TEST_SUITE_P(
    , IdentificationCorners,
    ::testing::Values(CornerCase{IdentificationCorner::TopLeft, {4, 1}},
                      CornerCase{IdentificationCorner::TopRight, {62, 1}},
                      CornerCase{IdentificationCorner::BottomLeft, {4, 51}},
                      CornerCase{IdentificationCorner::BottomRight, {62, 51}}),
    [](const auto& info) {
        std::string name = CornerName(info.param.corner);
        // GoogleTest accepts only letters, digits and underscores in a parameterised test's name,
        // so hyphens have to go.
        std::erase(name, '-');
        return name;
    });

TEST(Identification, TextLineUnderTheCallsignCutToTheBox) {
    const Identification id =
        Id("dl1abc/p", "NBTV 73 DE DL1ABC", IdentificationCorner::TopLeft);  // a 17-char text
    const IdentificationBox box = PlaceIdentification(id);
    // The longer line sets the width: 10 * 7 - 1 + 2 = 71, where the 8 characters of the callsign
    // alone would need 57.
    EXPECT_EQ(box.width, 2 + IdentificationMaxChars * 7 - 1) << "the text is cut at 10 characters";
    // Two lines of 5 rows, one blank row between them and a margin above and below: 5 + 1 + 5 + 2
    // = 13.
    EXPECT_EQ(box.height, 13);
    EXPECT_LE(box.x + box.width, TxPictureWidth);

    TxPicture picture = GreyPicture();
    DrawIdentification(id, picture);
    // Lower case is drawn in capitals; the second line starts 6 rows down.
    EXPECT_EQ(GlyphAt(picture, box.x + 1, box.y + 1), "##./#.#/#.#/#.#/##./");  // D
    EXPECT_EQ(GlyphAt(picture, box.x + 1 + 4 * 7, box.y + 1), "##./#.#/##./#.#/##./");  // B
    EXPECT_EQ(GlyphAt(picture, box.x + 1, box.y + 7), "###/#.#/#.#/#.#/#.#/");  // N
    EXPECT_EQ(GlyphAt(picture, box.x + 1 + 9 * 7, box.y + 7), "###/#../##./#../###/")
        << "the tenth character, E of DE, is the last";
}

TEST(Identification, NothingDrawnWhenOffOrEmpty) {
    // The first has a callsign but is switched off, the second is on with nothing to show. Both
    // must give a box of width 0.
    for (const Identification& id : {Identification{false, "K1ABC", "", {}},
                                     Identification{true, "", "", {}}}) {
        EXPECT_EQ(PlaceIdentification(id).width, 0);
        TxPicture picture = GreyPicture();
        DrawIdentification(id, picture);
        EXPECT_EQ(picture, GreyPicture());
    }
}

TEST(Identification, CharactersWithoutAGlyphShowAsQuestionMarks) {
    EXPECT_TRUE(HasGlyph('a'));
    EXPECT_FALSE(HasGlyph('~'));
    TxPicture a = GreyPicture(), b = GreyPicture();
    DrawIdentification(Id("~", "", IdentificationCorner::TopLeft), a);
    DrawIdentification(Id("?", "", IdentificationCorner::TopLeft), b);
    EXPECT_EQ(a, b);
}

TEST(Identification, CornerNames) {
    // Each name must survive the round trip, so CornerName and ParseCorner have to change
    // together. An unknown name gives nullopt, not a default corner.
    for (auto corner : {IdentificationCorner::TopLeft, IdentificationCorner::TopRight,
                        IdentificationCorner::BottomLeft, IdentificationCorner::BottomRight})
        EXPECT_EQ(ParseCorner(CornerName(corner)), corner);
    EXPECT_EQ(ParseCorner("middle"), std::nullopt);
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// Letters a callsign is misread by: each pair differs in at least two of its fifteen pixels.
TEST(Identification, LookalikeLettersStayApart) {
    // Draws one character alone in the same corner each time, so the strings of two letters can be
    // compared index by index.
    const auto glyph = [](char c) {
        const Identification id = Id(std::string(1, c), "", IdentificationCorner::TopLeft);
        const IdentificationBox box = PlaceIdentification(id);
        TxPicture picture = GreyPicture();
        DrawIdentification(id, picture);
        return GlyphAt(picture, box.x + 1, box.y + 1);
    };
    for (const auto& [a, b] : {std::pair{'K', 'X'}, {'V', 'U'}, {'N', 'D'}, {'N', 'M'},
                               {'B', 'D'}, {'O', '0'}, {'S', '5'}}) {
        const std::string ga = glyph(a), gb = glyph(b);
        int differ = 0;
        // The '/' separators stand at the same indexes in both strings, so only font pixels can
        // count. B and D differ only in the middle row, \"##.\" against \"#.#\", which gives
        // exactly 2.
        for (std::size_t i = 0; i < ga.size(); ++i)
            differ += ga[i] != gb[i];
        EXPECT_GE(differ, 2) << a << " " << ga << " and " << b << " " << gb;
    }
}

}  // namespace
}  // namespace nimbrel
