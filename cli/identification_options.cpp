// SPDX-License-Identifier: GPL-3.0-or-later
// The station identification options; see identification_options.h.
#include "cli/identification_options.h"

#include <algorithm>

namespace nimbrel::cli {

// Turns the three identification options into an Identification, all of them hanging on
// --callsign. ParseIdentification copies the texts into id first, passes each through Drawable,
// then reads the corner and sets enabled last. The first failure ends the parse with its reason in
// problem, and id may by then hold some of the new values.
const std::vector<std::string> IdentificationOptions = {"--callsign", "--id-text", "--id-corner"};

namespace {

bool Drawable(const std::string& option, const std::string& text, std::string& problem) {
    // The size counts bytes, so a character that UTF-8 stores in two bytes takes two places of the
    // limit. A text of exactly IdentificationMaxChars passes, and so does an empty one.
    if (static_cast<int>(text.size()) > IdentificationMaxChars) {
        problem = option + " '" + text + "' is longer than " +
                  std::to_string(IdentificationMaxChars) + " characters";
        return false;
    }
    const auto bad = std::find_if(text.begin(), text.end(), [](char c) { return !HasGlyph(c); });
    if (bad != text.end()) {
        problem = option + " '" + text + "' holds a character the picture font lacks ('" +
                  std::string(1, *bad) + "')";
        return false;
    }
    return true;
}

}  // namespace

bool ParseIdentification(const Arguments& args, Identification& id, std::string& problem) {
    if (!args.Has("--callsign")) {
        if (args.Has("--id-text") || args.Has("--id-corner")) {
            problem = "--id-text and --id-corner need --callsign";
            return false;
        }
        id.enabled = false;
        return true;
    }
    id.callsign = args.Value("--callsign");
    id.text = args.Value("--id-text");
    if (id.callsign.empty()) {
        problem = "--callsign needs a callsign";
        return false;
    }
    if (!Drawable("--callsign", id.callsign, problem) || !Drawable("--id-text", id.text, problem))
        return false;
    // Without --id-corner, id.corner keeps the value the caller gave it.
    if (args.Has("--id-corner")) {
        const auto corner = ParseCorner(args.Value("--id-corner"));
        if (!corner) {
            problem = "--id-corner '" + args.Value("--id-corner") +
                      "' is not top-left, top-right, bottom-left or bottom-right";
            return false;
        }
        id.corner = *corner;
    }
    id.enabled = true;
    return true;
}

}  // namespace nimbrel::cli
