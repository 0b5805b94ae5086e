// SPDX-License-Identifier: GPL-3.0-or-later
// Gapless transmission soak: transmits numbered frames through the real OutputRing for a given
// time (mode "send"), then checks a raw recording of the sink's monitor (8-bit, 11025 Hz, mono;
// mode "check") sample for sample: silence until the first frame, then frames 0, 1, 2, ... back
// to back, with no gap, repeat or missing sample. Each frame carries its number as a row of
// black and white blocks, so a repeated or skipped frame cannot pass for the right one.
//
// Silence that an underrun put into the sound (the stream resumes where it stopped) is counted
// as a gap, with its length, and the check goes on after it; anything else that differs fails.
//
// Usage: gapless_soak send SECONDS
//        gapless_soak check RECORDING FRAMES_SENT
// bench/gapless_soak.sh runs both against a private PulseAudio server.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/output_streaming.h"

namespace nimbrel {
namespace {

// Frame n's picture: mid grey, with n written in row 30 as 32 blocks of two columns each.
void NumberPicture(TxFrameStore& store, std::uint32_t n) {
    for (std::size_t i = 0; i < TxPictureBytes; ++i)
        store.bytes[i].store(128, std::memory_order_relaxed);
    for (int bit = 0; bit < 32; ++bit) {
        const std::uint8_t v = (n >> bit) & 1 ? 255 : 0;
        for (int c = 0; c < 2; ++c)
            store.bytes[30 * TxPictureWidth + 8 + 2 * bit + c].store(v, std::memory_order_relaxed);
    }
}

std::vector<std::uint8_t> Frame(std::uint32_t n) {
    TxFrameStore store;
    NumberPicture(store, n);
    std::atomic<int> test{0};
    Synthesiser synth;
    std::vector<std::uint8_t> f(FrameBufferSize);
    f.resize(ComposeFrame(synth, TxSource{&store, &test}, f.data()));
    return f;
}

int Send(double seconds) {
    TxFrameStore store;
    NumberPicture(store, 0);
    std::atomic<int> test{0};
    Transmitter tx;
    if (StartTransmitter(tx, TxSource{&store, &test}) == 0) {
        std::fprintf(stderr, "dsinit failed: %s\n", tx.error.c_str());
        return 1;
    }
    // Each frame is composed 0.72 s after the one before; the next number goes into the store
    // within a few milliseconds of a frame being queued, long before the next is composed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t numbered = 0;
    while (std::chrono::steady_clock::now() < end) {
        const std::uint64_t queued = tx.framesQueued.load();
        if (queued != numbered) {
            if (queued != numbered + 1) {
                std::fprintf(stderr, "missed numbering a frame (%llu queued, %llu numbered)\n",
                             static_cast<unsigned long long>(queued),
                             static_cast<unsigned long long>(numbered));
                StopTransmitter(tx);
                return 1;
            }
            numbered = queued;
            NumberPicture(store, static_cast<std::uint32_t>(numbered));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::uint64_t frames = tx.framesQueued.load();
    const std::string fault = TransmitterFault(tx);
    StopTransmitter(tx);
    std::fprintf(stderr,
                 "sound output underruns reported: %llu (%llu of them late feeder wake-ups)\n",
                 static_cast<unsigned long long>(tx.underruns.load()),
                 static_cast<unsigned long long>(tx.lateFeeds));
    if (!fault.empty()) {
        std::fprintf(stderr, "transmitter fault: %s\n", fault.c_str());
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(frames));
    return 0;
}

int Check(const char* path, long long sent) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "%s: cannot be read\n", path);
        return 1;
    }
    std::vector<std::uint8_t> rec;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        rec.insert(rec.end(), buf, buf + n);
    std::fclose(f);

    std::size_t i = 0;
    while (i < rec.size() && rec[i] == SilenceByte)
        ++i;
    if (i == rec.size()) {
        std::fprintf(stderr, "no frame in the recording\n");
        return 1;
    }
    const std::size_t first = i;
    std::uint32_t k = 0;
    std::vector<double> gaps;  // ms of silence put in
    for (; i + SamplesPerFrame <= rec.size(); i += SamplesPerFrame, ++k) {
        const auto expected = Frame(k);
        for (std::size_t j = 0; j < expected.size() && i + j < rec.size(); ++j) {
            if (rec[i + j] != expected[j] && rec[i + j] == SilenceByte) {
                // A gap: a run of silence, after which the frame goes on where it stopped (give
                // or take the silence bytes the frame itself holds at that point).
                std::size_t p = i + j;
                while (p < rec.size() && rec[p] == SilenceByte)
                    ++p;
                bool resumed = false;
                for (std::size_t back = 0; back <= 8 && back <= p - (i + j) && !resumed; ++back) {
                    const std::size_t at = p - back;
                    resumed = at + 64 <= rec.size() && j + 64 <= expected.size();
                    for (std::size_t m = 0; resumed && m < 64; ++m)
                        resumed = rec[at + m] == expected[j + m];
                    if (resumed) {
                        gaps.push_back(1000.0 * static_cast<double>(at - (i + j)) / SampleRate);
                        i += at - (i + j);
                    }
                }
                if (resumed)
                    continue;
            }
            if (rec[i + j] != expected[j]) {
                // The transmission's end: up to 10420 bytes (1.3 frames) were queued ahead of
                // the play cursor when the sound stopped, so the last two may be cut off.
                if (k + 2 >= sent)
                    goto done;
                std::fprintf(stderr, "frame %u differs at sample %zu (recording byte %zu)\n", k, j,
                             i + j);
                return 1;
            }
        }
    }
done:
    std::printf("silence before the first frame: %zu samples (%.3f s)\n", first,
                static_cast<double>(first) / SampleRate);
    std::printf("frames checked sample for sample: %u of %lld queued (%.1f s of sound)\n", k, sent,
                k * static_cast<double>(SamplesPerFrame) / SampleRate);
    double longest = 0, total = 0;
    for (double g : gaps) {
        longest = g > longest ? g : longest;
        total += g;
    }
    std::printf("gaps of silence: %zu, %.0f ms in all, the longest %.0f ms\n", gaps.size(), total,
                longest);
    if (k + 2 < sent) {
        std::fprintf(stderr, "the recording ends after %u frames\n", k);
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace nimbrel

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "send" && argc == 3)
        return nimbrel::Send(std::atof(argv[2]));
    if (mode == "check" && argc == 4)
        return nimbrel::Check(argv[2], std::atoll(argv[3]));
    std::fprintf(stderr, "usage: gapless_soak send SECONDS | check RECORDING FRAMES_SENT\n");
    return 2;
}
