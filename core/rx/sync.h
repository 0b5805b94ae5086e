// SPDX-License-Identifier: GPL-3.0-or-later
// Sync detection: scales each discriminator value with Contrast and Brightness, keeps a slow
// (1/60) and a fast (1/4) running average of it, declares a vertical sync when the slow average
// falls to SyncLevel and a horizontal sync when the fast one does (each behind its hold-off),
// pulls the line position towards the line sync, and hands the grey level of every sample to
// picture assembly at the current line position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/rx/picture_assembly.h"

namespace nimbrel {

inline constexpr int SyncSamplesPerLine = 132;
inline constexpr int LinesPerFrame = 60;
inline constexpr std::int32_t FrameHoldoffSamples = 6000;
inline constexpr std::int32_t LineHoldoffAfterFrame = 149;
inline constexpr std::int32_t LineHoldoffAfterLine = 100;

// Changed by the RX Settings dialog in fixed steps, without bounds.
inline constexpr std::int32_t ContrastStep = 15;
inline constexpr std::int32_t BrightnessStep = 5;
inline constexpr double SyncLevelStep = 2.0;

struct RxSettings {
    std::int32_t Contrast = 350;
    std::int32_t Brightness = 130;
    float SyncLevel = 10.0f;
};

struct SyncState {
    float SlowAverage = 50.0f;
    float FastAverage = 50.0f;
    std::int32_t FrameHoldoff = 0;
    std::int32_t LineHoldoff = 0;
    std::int32_t LinePosition = 0;
    std::int32_t LineCounter = 60;
    // Counts of declared syncs, for the command-line summary; not part of the detector.
    std::uint64_t verticalSyncs = 0;
    std::uint64_t horizontalSyncs = 0;
};

// Grey level of a scaled value: truncated toward zero and clamped to 0..255. The clamp is done in
// floating point first, so huge or non-finite values cannot overflow the conversion.
inline std::uint8_t GreyLevel(float v) {
    if (!(v > 0.0f))
        return 0;  // also NaN
    if (v >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

void TrackSync(SyncState& sync, const RxSettings& settings, PictureAssembly& picture, float x);

// The same as TrackSync for each of count values in order.
void TrackSyncBlock(SyncState& sync, const RxSettings& settings, PictureAssembly& picture,
                    const float* x, std::size_t count);

}  // namespace nimbrel
