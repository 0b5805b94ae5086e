// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the signal core: one frame composed (time per ComposeFrame, in us), and the receive
// chain (ns_per_sample). The plain per-sample versions are timed alongside for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/reference_synthesiser.h"
#include "core/rx/receiver.h"
#include "core/rx/robust/robust_receiver.h"
#include "core/tx/synthesiser.h"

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

}  // namespace
}  // namespace nimbrel
