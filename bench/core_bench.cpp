// Speed of the signal core: one frame composed, and the receive chain per sample.
#include <benchmark/benchmark.h>

#include <vector>

#include "rx/receiver.h"
#include "tx/synthesiser.h"

namespace nimbrel {
namespace {

void BM_ComposeFrame(benchmark::State& state) {
    TxFrameStore store;
    for (std::size_t i = 0; i < TxPictureBytes; ++i) store.bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::atomic<int> test{0};
    Synthesiser synth;
    std::vector<std::uint8_t> buffer(FrameBufferSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComposeFrame(synth, TxSource{&store, &test}, buffer.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMicrosecond);

// Ten frames of a picture, received as the periodic tick hands them on, per sample.
void BM_ReceiveChain(benchmark::State& state) {
    TxFrameStore store;
    for (std::size_t i = 0; i < TxPictureBytes; ++i) store.bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::atomic<int> test{0};
    Synthesiser synth;
    std::vector<std::uint8_t> signal;
    std::vector<std::uint8_t> frame(FrameBufferSize);
    for (int f = 0; f < 10; ++f) {
        ComposeFrame(synth, TxSource{&store, &test}, frame.data());
        signal.insert(signal.end(), frame.begin(), frame.begin() + SamplesPerFrame);
    }
    Receiver rx;
    for (auto _ : state) {
        ProcessBytes(rx, signal.data(), signal.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(signal.size()));
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations() * signal.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReceiveChain)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbrel
