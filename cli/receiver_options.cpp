// SPDX-License-Identifier: GPL-3.0-or-later
// See receiver_options.h.
#include "cli/receiver_options.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "cli/command.h"

namespace nimbrel::cli {

namespace {

// The values start + k * step that a setting of type T holds, for any whole k.
struct Grid {
    double start, step, min, max;
};

constexpr Grid IntegerGrid(std::int32_t start, std::int32_t step) {
    constexpr long long lo = std::numeric_limits<std::int32_t>::min();
    constexpr long long hi = std::numeric_limits<std::int32_t>::max();
    return {static_cast<double>(start), static_cast<double>(step),
            static_cast<double>(start - (start - lo) / step * step),
            static_cast<double>(start + (hi - start) / step * step)};
}

// Single precision holds every even number up to 2^25; there 2^25 + 2.0 rounds back to 2^25, so
// the steps stop at +-2^25.
constexpr double SyncLevelLimit = 33554432.0;

const Grid ContrastGrid = IntegerGrid(RxSettings{}.Contrast, ContrastStep);
const Grid BrightnessGrid = IntegerGrid(RxSettings{}.Brightness, BrightnessStep);
const Grid SyncLevelGrid = {RxSettings{}.SyncLevel, SyncLevelStep, -SyncLevelLimit, SyncLevelLimit};

std::string Number(double v) {
    return std::to_string(static_cast<long long>(v));
}

// Parses the option into value; false (reported) when it is not on the grid.
bool ParseOnGrid(const Arguments& args, const std::string& name, const Grid& g, double& value) {
    if (!args.Has(name))
        return true;
    const std::string text = args.Value(name);
    const auto v = ParseReal(text, g.min, g.max);
    if (v && std::fmod(*v - g.start, g.step) == 0.0) {
        value = *v;
        return true;
    }
    Fail(name, "'" + text + "' is not a value the RX Settings reach: " + Number(g.start) +
                   " in steps of " + Number(g.step) + " (..., " + Number(g.start - g.step) + ", " +
                   Number(g.start) + ", " + Number(g.start + g.step) + ", ...), from " +
                   Number(g.min) + " to " + Number(g.max));
    return false;
}

}  // namespace

const std::vector<std::string> ReceiverOptions = {"--contrast", "--brightness", "--sync-level"};

bool ParseReceiverSettings(const Arguments& args, RxSettings& settings) {
    double contrast = settings.Contrast, brightness = settings.Brightness,
           syncLevel = settings.SyncLevel;
    if (!ParseOnGrid(args, "--contrast", ContrastGrid, contrast) ||
        !ParseOnGrid(args, "--brightness", BrightnessGrid, brightness) ||
        !ParseOnGrid(args, "--sync-level", SyncLevelGrid, syncLevel))
        return false;
    settings.Contrast = static_cast<std::int32_t>(contrast);
    settings.Brightness = static_cast<std::int32_t>(brightness);
    settings.SyncLevel = static_cast<float>(syncLevel);
    return true;
}

}  // namespace nimbrel::cli
