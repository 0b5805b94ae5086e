// Channel simulator for measuring receivers: the on-air signal of a sequence of pictures, as the
// synthesiser composes it, sent through a simulated radio channel (white noise by SNR in a
// 3000 Hz band, a sender's sample clock that differs from ours, mistuning, clicks, a low or an
// overdriven level) and delivered as the 8-bit samples of a sound card.
//
// Built for the tests and the benchmarks (nimbrel_channel); standard library only. Every random
// draw comes from the channel's seed, so a case gives the same samples on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/capture/frame_reduction.h"

namespace nimbrel::channel {

inline constexpr double Clean = std::numeric_limits<double>::infinity();

struct Channel {
    double snrDb = Clean;  // signal power over noise power in a 3000 Hz band
    // Sender's sample clock against ours: at +ppm the sender's samples arrive faster, so a frame
    // takes 7920 / (1 + ppm / 1e6) of our samples.
    double ppm = 0.0;
    double tuningHz = 0.0;         // every tone arrives this much higher
    double clicksPerSecond = 0.0;  // impulses of 1-3 samples at 0 or 255, at random times
    // Factor on the signal before noise is added; above 1.28 the sound card clips it hard.
    double level = 1.0;
    int leadIn =
        2011;  // samples of silence (noise only) before the first frame; not a line multiple
    std::uint32_t seed = 1;
};

// One picture per frame to send, TxPicture layout (row 59 is never sent).
struct Transmission {
    std::vector<TxPicture> frames;

    static Transmission Still(const TxPicture& picture, int frames);
    // picture a for frames 0 .. changeAt - 1, then picture b.
    static Transmission SceneChange(const TxPicture& a, const TxPicture& b, int frames,
                                    int changeAt);
};

// Phase step of every sample the sender sends, frame after frame, as the synthesiser takes it
// (sync burst, line sync pulses, the pixel step of each column).
std::vector<double> TransmittedSteps(const Transmission& tx);

// The signal before the zero line: 100 * sin(phase), the phase advanced by each step plus
// 2 pi df / 11025 and wrapped as the synthesiser wraps it, restarting at 0 with every frame.
std::vector<double> TransmittedSignal(const Transmission& tx, double tuningHz);

// Band-limited (windowed-sinc) resampling: out[n] = x(n * factor), for as long as x lasts.
std::vector<double> Resample(const std::vector<double>& x, double factor);

// Noise power (variance) that gives snrDb in a 3000 Hz band for white noise over 0-5512.5 Hz.
double NoisePower(double signalPower, double snrDb);

// The transmission through the channel before the sound card: lead-in, clock, level and noise,
// around the zero line 0.
std::vector<double> ChannelSignal(const Transmission& tx, const Channel& channel);

// The transmission through the channel, as 8-bit unsigned samples at 11025 Hz: the channel
// signal + 128, truncated and clipped to 0-255 as a sound card delivers it (strong noise is
// clipped too), then the clicks. With a clean
// channel (no noise, clock, tuning, clicks or level) these are the synthesiser's bytes.
std::vector<std::uint8_t> Simulate(const Transmission& tx, const Channel& channel);

// Length of a sent frame in our samples.
inline double ReceivedFrameLength(const Channel& channel) {
    return 7920.0 / (1.0 + channel.ppm / 1e6);
}

}  // namespace nimbrel::channel
