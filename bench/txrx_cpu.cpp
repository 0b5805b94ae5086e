// SPDX-License-Identifier: GPL-3.0-or-later
// CPU cost of the station's transmitter and receiver running together on the real sound rings:
// the transmitter sends the test picture while capture intake drains every 500 ms into the
// receiver, as the station's tick does; after a given time the process's CPU time (all threads:
// the feeder, PortAudio's callback threads, the drains) is reported as a share of one core.
//
// Usage: txrx_cpu SECONDS (bench/txrx_cpu.sh runs it against a private PulseAudio server)
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/capture_intake.h"
#include "platform/output_streaming.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nimbrel;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    TxFrameStore store;
    std::atomic<int> test{1};
    Receiver rx;
    unsigned long frames = 0;
    rx.picture.frameEnded = [&](BoundaryCause c) { frames += c == BoundaryCause::VerticalSync; };
    CaptureIntake intake;
    Transmitter tx;
    const double startCpu = CpuSeconds();
    if (StartCapture(intake) != 0) {
        std::fprintf(stderr, "could not start recording: %s\n", intake.error.c_str());
        return 1;
    }
    if (StartTransmitter(tx, TxSource{&store, &test}) == 0) {
        std::fprintf(stderr, "dsinit failed: %s\n", tx.error.c_str());
        return 1;
    }
    const double openedCpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const long ticks = static_cast<long>(seconds * 2);
    for (long t = 1; t <= ticks; ++t) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(500 * t));
        DrainCapture(intake, rx);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double runCpu = CpuSeconds() - openedCpu;
    StopTransmitter(tx);
    StopCapture(intake);
    std::printf("opening both rings: %.3f s CPU\n", openedCpu - startCpu);
    std::printf(
        "running %.1f s: %.3f s CPU = %.2f%% of one core (%llu frames sent, %lu received "
        "with vertical sync, input level %d)\n",
        wall, runCpu, 100.0 * runCpu / wall,
        static_cast<unsigned long long>(tx.framesQueued.load()), frames,
        InputLevel(rx.demod.level));
    return 0;
}
