// SPDX-License-Identifier: GPL-3.0-or-later
// Station identification: the callsign (and an optional short text) drawn into the 80 x 60
// TxPicture before it goes into the TxFrameStore, in a pixel font made for this size (3 x 5
// pixels a character, one pixel apart), white on a black box, in the corner the operator chose.
// The box keeps clear of columns 0-2 (the line sync on air) and of row 59 (never sent), so every
// pixel of it reaches the other station.
//
// Part of the signal core (nimbrel_core): standard library only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/capture/frame_reduction.h"

namespace nimbrel {

enum class IdentificationCorner { TopLeft, TopRight, BottomLeft, BottomRight };

// Characters that fit on a line of the box; longer texts are cut there.
inline constexpr int IdentificationMaxChars = 10;
inline constexpr std::uint8_t IdentificationInk = 255;
inline constexpr std::uint8_t IdentificationGround = 0;

struct Identification {
    bool enabled = false;
    std::string callsign;
    std::string text;  // a second line under the callsign; empty for none
    IdentificationCorner corner = IdentificationCorner::BottomRight;
};

// The box the identification takes in the TxPicture, in picture pixels; width 0 when nothing is
// drawn (identification off, or no callsign and no text).
struct IdentificationBox {
    int x = 0, y = 0, width = 0, height = 0;
};

IdentificationBox PlaceIdentification(const Identification& id);

// Draws the identification into the picture (nothing when it is off or empty).
void DrawIdentification(const Identification& id, TxPicture& picture);

// Whether the font has a glyph for c; lower-case letters are drawn as capitals, and any other
// character without a glyph as "?".
bool HasGlyph(char c);

// "top-left", "top-right", "bottom-left", "bottom-right".
const char* CornerName(IdentificationCorner corner);
std::optional<IdentificationCorner> ParseCorner(std::string_view name);

}  // namespace nimbrel
