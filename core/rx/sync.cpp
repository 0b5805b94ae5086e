// SPDX-License-Identifier: GPL-3.0-or-later
// Sync detection; see sync.h.
#include "core/rx/sync.h"

namespace nimbrel {

namespace {

constexpr float OneSixtieth = 0.016666668f;  // multiplied, not divided by 60

// Moves LinePosition towards the line sync: each correction is tested on the same error h.
inline void CorrectLinePosition(SyncState& sync) {
    const std::int32_t h = sync.LinePosition <= 65 ? sync.LinePosition : sync.LinePosition - 130;
    if (h <= -10)
        sync.LinePosition += 5;
    if (h >= 15)
        sync.LinePosition -= 5;
    if (h <= 1)
        sync.LinePosition += 1;
    if (h >= 5)
        sync.LinePosition -= 1;
}

// The detector's state and settings, worked on in local copies so that the compiler can keep
// them in registers across the byte stores into the line store (a byte store could alias them).
// They are written back before anything outside this file runs (StoreLine, FrameBoundary and
// the hooks it calls, which may look at them) and read again after it.
struct Tracker {
    SyncState& shared;
    const RxSettings& sharedSettings;
    PictureAssembly& picture;
    SyncState sync = shared;
    RxSettings settings = sharedSettings;

    template <class Call>
    void CallOut(Call call) {
        shared = sync;
        call();
        sync = shared;
        settings = sharedSettings;
    }
    void Finish() { shared = sync; }
};

// One sample. Always inlined, so that the block loop runs without a call per sample; only
// StoreLine and FrameBoundary, once per line and per frame, are calls.
[[gnu::always_inline]] inline void TrackSyncSample(Tracker& t, float x) {
    SyncState& sync = t.sync;
    const RxSettings& settings = t.settings;
    const float v =
        static_cast<float>(double(settings.Contrast) * double{x} + double(settings.Brightness));
    sync.SlowAverage =
        static_cast<float>((double{sync.SlowAverage} * 59.0 + double{v}) * double{OneSixtieth});
    sync.FastAverage = static_cast<float>((double{sync.FastAverage} * 3.0 + double{v}) * 0.25);

    if (sync.FrameHoldoff >= 0)
        --sync.FrameHoldoff;

    if (!(sync.SlowAverage > settings.SyncLevel) && sync.FrameHoldoff <= 0) {
        // The line in progress goes on and becomes the first row pair of the new frame.
        ++sync.verticalSyncs;
        sync.LineCounter = 0;
        t.CallOut([&] { FrameBoundary(t.picture, BoundaryCause::VerticalSync); });
        sync.FrameHoldoff = FrameHoldoffSamples;
        sync.LineHoldoff = LineHoldoffAfterFrame;
    } else if (sync.LineHoldoff >= 0) {
        --sync.LineHoldoff;
    }

    if (!(sync.FastAverage > settings.SyncLevel) && sync.LineHoldoff <= 0) {
        ++sync.horizontalSyncs;
        sync.LineHoldoff = LineHoldoffAfterLine;
        CorrectLinePosition(sync);
    }

    if (sync.LinePosition >= 0)
        WriteLinePosition(t.picture, sync.LinePosition, GreyLevel(v));

    if (sync.LinePosition > 130) {
        t.CallOut([&] { StoreLine(t.picture); });
        sync.LinePosition = 0;
        ++sync.LineCounter;
    } else {
        ++sync.LinePosition;
    }

    if (sync.LineCounter >= LinesPerFrame) {
        sync.LineCounter = 0;
        t.CallOut([&] { FrameBoundary(t.picture, BoundaryCause::LineCount); });
    }
}

}  // namespace

void TrackSync(SyncState& sync, const RxSettings& settings, PictureAssembly& picture, float x) {
    Tracker t{sync, settings, picture};
    TrackSyncSample(t, x);
    t.Finish();
}

void TrackSyncBlock(SyncState& sync, const RxSettings& settings, PictureAssembly& picture,
                    const float* x, std::size_t count) {
    Tracker t{sync, settings, picture};
    for (std::size_t n = 0; n < count; ++n)
        TrackSyncSample(t, x[n]);
    t.Finish();
}

}  // namespace nimbrel
