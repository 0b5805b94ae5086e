// SPDX-License-Identifier: GPL-3.0-or-later
// Channel simulator for measuring receivers: the on-air signal of a sequence of pictures, as the
// synthesiser composes it, sent through a simulated radio channel and delivered as the 8-bit
// samples of a sound card. In the order a radio meets them: the sender's sample clock against
// ours, mistuning, the level, two-path HF fading (Watterson), a steady carrier and speech on the
// frequency, noise (white, or inside the SSB receiver's passband, or pink), the SSB receiver's
// 300-2700 Hz filter, a lossy codec (Opus, as a web SDR's stream), then the sound card (8 bits,
// clipping) and clicks.
//
// SNR is stated as the field states it: signal power over noise power in 3000 Hz. White noise
// covers 0-5512.5 Hz; passband noise has the same density but only inside 300-2700 Hz, as an SSB
// radio delivers it.
//
// Built for the tests and the benchmarks (nimbrel_channel): standard library and the signal
// core, libopus for the codec path, the espeak-ng program for speech (optional). Every random
// draw comes from the channel's seed, so a case gives the same samples on every run.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "core/capture/frame_reduction.h"

namespace nimbrel::channel {

inline constexpr double Clean = std::numeric_limits<double>::infinity();

enum class NoiseKind {
    White,     // flat over 0-5512.5 Hz
    Passband,  // the same density, inside 300-2700 Hz only: an SSB receiver's noise
    Pink,      // density falling as 1 / f, the same total power as white noise
};

// Watterson's two-path model of an HF channel (CCIR Rec. 520, ITU-R F.1487): two paths of equal
// mean power, the second delayed, each faded by its own complex Gaussian gain whose Doppler
// power spectrum is a Gaussian of standard deviation spreadHz / 2. Off while spreadHz is 0.
struct Fading {
    double delayMs = 0.0;   // the second path's delay behind the first
    double spreadHz = 0.0;  // Doppler spread (twice the spectrum's standard deviation)
};

enum class FadingPreset { Good, Moderate, Poor, Flutter, Disturbed };
Fading Watterson(FadingPreset preset);
std::string_view FadingName(FadingPreset preset);

enum class Codec {
    None,
    Opus16kHz,  // Opus at 16 kbit/s, coded at 16 kHz (resampled from and back to 11025 Hz)
    Opus8kHz,   // Opus at 16 kbit/s, coded at 8 kHz
};

struct Channel {
    double snrDb = Clean;  // signal power over noise power in a 3000 Hz band
    NoiseKind noise = NoiseKind::White;
    Fading fading{};
    // A steady carrier on the frequency: its tone in Hz and its amplitude against the
    // signal's (1 = as strong as the picture signal). Off at level 0.
    double carrierHz = 1195.0;
    double carrierLevel = 0.0;
    // Speech on the frequency (espeak-ng's voice, looped): its peak amplitude against the
    // signal's amplitude. Off at 0; without espeak-ng there is no speech (see SpeechAvailable).
    double speechLevel = 0.0;
    bool ssbFilter = false;  // the SSB receiver's 300-2700 Hz filter on everything received
    Codec codec = Codec::None;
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
// The same from one sample rate to another, low-passed below the lower rate's Nyquist.
std::vector<double> ResampleRate(const std::vector<double>& x, double fromHz, double toHz);

// Complex Gaussian gains of unit mean power with a Gaussian Doppler spectrum of the given
// spread, count of them at rateHz (the fading's own slow rate; the channel interpolates them).
std::vector<std::complex<double>> DopplerGains(double spreadHz, double rateHz, std::size_t count,
                                               std::uint64_t seed);
// The slow rate DopplerGains runs at for a spread: many samples to the spread's period.
double DopplerRate(double spreadHz);

// x through the Watterson channel: each path's gain applied to the analytic signal (a Hilbert
// transformer), the sum of both paths scaled by 1 / sqrt(2) so that the mean power is kept.
std::vector<double> Fade(const std::vector<double>& x, const Fading& fading, std::uint64_t seed);

// Noise of a kind with the given variance for white noise (the others keep its density in the
// band or its total power, see NoiseKind).
std::vector<double> MakeNoise(NoiseKind kind, double whiteVariance, std::size_t count,
                              std::uint64_t seed);

// The SSB receiver's filter: Butterworth, 4th order high-pass at 300 Hz and 8th order low-pass
// at 2700 Hz, so that its group delay rises near the edges as a crystal filter's does.
std::vector<double> SsbFilter(const std::vector<double>& x);

// x (around 0, about +-128 full scale) through the codec and back, delay removed.
// Without libopus the samples come back unchanged and CodecAvailable() is false.
std::vector<double> ThroughCodec(const std::vector<double>& x, Codec codec);
bool CodecAvailable();

// espeak-ng's voice speaking a few sentences, at 11025 Hz, peak amplitude 1; empty when
// espeak-ng is not installed. Made once per process.
const std::vector<double>& Speech();
inline bool SpeechAvailable() {
    return !Speech().empty();
}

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

// count samples of a channel with no picture signal at all: what the channel adds (noise,
// carrier, speech, filter, codec) alone, through the sound card.
std::vector<std::uint8_t> SignalLess(const Channel& channel, std::size_t count);

// Length of a sent frame in our samples.
inline double ReceivedFrameLength(const Channel& channel) {
    return 7920.0 / (1.0 + channel.ppm / 1e6);
}

}  // namespace nimbrel::channel
