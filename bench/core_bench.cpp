// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the signal core: one frame composed (time per ComposeFrame, in us), and the receive
// chain (ns_per_sample). The plain per-sample versions are timed alongside for comparison, and
// the robust receiver against the plain exact chain pass by pass (robust_over_exact), on a clean
// signal and on one with noise in an SSB receiver's passband.
#include <benchmark/benchmark.h>

#include <time.h>

#include <vector>

#include "core/reference_synthesiser.h"
#include "core/rx/receiver.h"
#include "core/rx/robust/picture_denoiser.h"
#include "core/rx/robust/robust_receiver.h"
#include "core/tx/synthesiser.h"
#include "tests/channel/channel.h"
#include "tests/channel/test_pictures.h"

namespace nimbrel {
namespace {

void FillStore(TxFrameStore& store) {
    for (std::size_t i = 0; i < TxPictureBytes; ++i)
        store.bytes[i] = static_cast<std::uint8_t>(i * 7);
}

void BM_ComposeFrame(benchmark::State& state) {
    TxFrameStore store;
    FillStore(store);
    std::atomic<int> test{0};
    Synthesiser synth;
    std::vector<std::uint8_t> buffer(FrameBufferSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComposeFrame(synth, TxSource{&store, &test}, buffer.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMicrosecond);

// The plain per-sample synthesiser with std::sin that ComposeFrame must match byte for byte.
void BM_ComposeFramePlain(benchmark::State& state) {
    TxFrameStore store;
    FillStore(store);
    std::atomic<int> test{0};
    reference::PlainSynthesiser synth;
    std::vector<std::uint8_t> buffer(FrameBufferSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            reference::ComposeFrame(synth, TxSource{&store, &test}, buffer.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeFramePlain)->Unit(benchmark::kMicrosecond);

// Ten frames of a picture as they come off the air.
std::vector<std::uint8_t> TenFrames() {
    TxFrameStore store;
    FillStore(store);
    std::atomic<int> test{0};
    Synthesiser synth;
    std::vector<std::uint8_t> signal;
    std::vector<std::uint8_t> frame(FrameBufferSize);
    for (int f = 0; f < 10; ++f) {
        ComposeFrame(synth, TxSource{&store, &test}, frame.data());
        signal.insert(signal.end(), frame.begin(), frame.begin() + SamplesPerFrame);
    }
    return signal;
}

void CountSamples(benchmark::State& state, std::size_t perIteration) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(perIteration));
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * perIteration),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The receive chain as the periodic tick runs it: ProcessBytes over ten frames.
void BM_ReceiveChain(benchmark::State& state) {
    const auto signal = TenFrames();
    Receiver rx;
    for (auto _ : state) {
        ProcessBytes(rx, signal.data(), signal.size());
        benchmark::ClobberMemory();
    }
    CountSamples(state, signal.size());
}
BENCHMARK(BM_ReceiveChain)->Unit(benchmark::kMillisecond);

// The same, one ProcessSample (Demodulate and TrackSync) per sample.
void BM_ReceiveChainPerSample(benchmark::State& state) {
    const auto signal = TenFrames();
    Receiver rx;
    for (auto _ : state) {
        for (std::uint8_t b : signal)
            ProcessSample(rx, b - 128);
        benchmark::ClobberMemory();
    }
    CountSamples(state, signal.size());
}
BENCHMARK(BM_ReceiveChainPerSample)->Unit(benchmark::kMillisecond);

// The robust receiver over the same ten frames, in blocks of 512 samples as a live tick or the
// decoder feeds it, pictures delivered.
void BM_RobustReceiveChain(benchmark::State& state) {
    const auto signal = TenFrames();
    robust::Receiver rx;
    std::size_t pictures = 0;
    rx.frameReady = [&](const robust::Picture&) { ++pictures; };
    for (auto _ : state) {
        for (std::size_t at = 0; at < signal.size(); at += 512)
            rx.Process(signal.data() + at, std::min<std::size_t>(512, signal.size() - at));
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(pictures);
    CountSamples(state, signal.size());
}
BENCHMARK(BM_RobustReceiveChain)->Unit(benchmark::kMillisecond);

// The thread's own processor time, ns: time spent waiting for the processor is not in it.
double ThreadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The two chains over the same signal in turn, pass by pass (the plain exact one as in
// BM_ReceiveChainPerSample, then the robust one as in BM_RobustReceiveChain), each pass timed
// on the thread's processor clock: robust_over_exact, the ratio of their times, holds on a
// shared machine whose speed drifts from second to second, which moves both passes of a pair
// alike. Quote the median over repetitions.
void TimeBothChains(benchmark::State& state, const std::vector<std::uint8_t>& signal) {
    Receiver exact;
    robust::Receiver rx;
    std::size_t pictures = 0;
    rx.frameReady = [&](const robust::Picture&) { ++pictures; };
    double exactNs = 0.0, robustNs = 0.0;
    for (auto _ : state) {
        const double t0 = ThreadNs();
        for (std::uint8_t b : signal)
            ProcessSample(exact, b - 128);
        benchmark::ClobberMemory();
        const double t1 = ThreadNs();
        for (std::size_t at = 0; at < signal.size(); at += 512)
            rx.Process(signal.data() + at, std::min<std::size_t>(512, signal.size() - at));
        benchmark::ClobberMemory();
        const double t2 = ThreadNs();
        exactNs += t1 - t0;
        robustNs += t2 - t1;
    }
    benchmark::DoNotOptimize(pictures);
    const double samples = static_cast<double>(state.iterations() * signal.size());
    state.counters["exact_ns_per_sample"] = exactNs / samples;
    state.counters["robust_ns_per_sample"] = robustNs / samples;
    state.counters["robust_over_exact"] = exactNs > 0.0 ? robustNs / exactNs : 0.0;
}
// On the ten clean frames.
void BM_RobustOverExact(benchmark::State& state) {
    TimeBothChains(state, TenFrames());
}
BENCHMARK(BM_RobustOverExact)->Unit(benchmark::kMillisecond);

// The same on a received signal with noise in an SSB receiver's passband (20 and 12 dB in
// 3000 Hz; the street scene, 12 frames): the picture's denoiser runs there, with its pass over
// groups of alike blocks, which the clean signal above never asks for.
void BM_RobustOverExactPassbandNoise(benchmark::State& state) {
    channel::Channel noisy;
    noisy.snrDb = static_cast<double>(state.range(0));
    noisy.noise = channel::NoiseKind::Passband;
    const auto street = channel::MakePicture(channel::PictureKind::Street);
    TimeBothChains(state, channel::Simulate(channel::Transmission::Still(street, 12), noisy));
}
BENCHMARK(BM_RobustOverExactPassbandNoise)->Arg(20)->Arg(12)->Unit(benchmark::kMillisecond);

// The picture denoiser on one frame of a noisy picture, at full strength (the clean signal of
// BM_RobustOverExact is not denoised), with each coefficient's power read alone (0) and pooled
// with the blocks around it (1), as far below the FM threshold. A frame is 7920 samples: against
// the exact chain's exact_ns_per_sample times that.
robust::GreyFrame NoisyFrame() {
    robust::GreyFrame frame{};
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        frame[i] = static_cast<float>(i % 80 < 40 ? 60 : 190) + static_cast<float>(x >> 24) / 16.0f;
    }
    return frame;
}
void BM_PictureDenoiser(benchmark::State& state) {
    const robust::GreyFrame frame = NoisyFrame();
    for (auto _ : state) {
        robust::GreyFrame g = frame;
        robust::DenoisePicture(g, PictureLinesPerFrame, 1.0, static_cast<double>(state.range(0)));
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_PictureDenoiser)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same frame with the pass over groups of alike blocks after the first, as on a signal
// above about 14 dB measured with noise in the passband.
void BM_PictureDenoiserMatched(benchmark::State& state) {
    const robust::GreyFrame frame = NoisyFrame();
    for (auto _ : state) {
        robust::GreyFrame g = frame;
        robust::DenoisePicture(g, PictureLinesPerFrame, 1.0, 0.0, 1.0);
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_PictureDenoiserMatched)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nimbrel
