// SPDX-License-Identifier: GPL-3.0-or-later
// Which modem-control lines of a serial port key the radio, and which way: RTS and DTR together
// (as the station keys them by default), RTS alone or DTR alone, each raised to key (the usual
// interface) or inverted, dropped to key (an interface whose transistor or opto-coupler is wired
// the other way round). A line that does not key is left as the port has it.
//
// Names, as the command line and the saved settings spell them: "both", "rts", "dtr", and each
// with "-inverted" appended ("rts-inverted", ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

struct PttLines {
    bool rts = true;
    bool dtr = true;
    bool inverted = false;

    // The level of the keying lines for PTT on or off.
    bool Level(bool keyed) const { return keyed != inverted; }
    bool operator==(const PttLines&) const = default;
};

inline constexpr std::string_view PttInvertedSuffix = "-inverted";

inline std::optional<PttLines> ParsePttLines(std::string_view name) {
    PttLines lines;
    if (name.ends_with(PttInvertedSuffix)) {
        lines.inverted = true;
        name.remove_suffix(PttInvertedSuffix.size());
    }
    if (name == "both")
        return lines;
    if (name == "rts" || name == "dtr") {
        lines.rts = name == "rts";
        lines.dtr = name == "dtr";
        return lines;
    }
    return std::nullopt;
}

inline std::string PttLinesName(const PttLines& lines) {
    std::string name = lines.rts && lines.dtr ? "both" : lines.rts ? "rts" : "dtr";
    if (lines.inverted)
        name += PttInvertedSuffix;
    return name;
}

}  // namespace nimbrel
