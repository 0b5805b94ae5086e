// SPDX-License-Identifier: GPL-3.0-or-later
// The sound rings on PortAudio: the output callback plays the OutputRing from its play cursor
// and moves the cursor on; the input callback writes the CaptureRing at its read position and
// moves that on. Both callbacks run on PortAudio's own thread, so a busy user-interface thread
// never starves the sound card.
#ifndef _WIN32
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pa_linux_alsa.h>
#endif
#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/bounded_stop.h"
#include "platform/device_lists.h"
#include "platform/sound_rings.h"

namespace nimbrel {
namespace {

constexpr double RingSampleRate = 11025.0;
// 256 samples (23 ms) per callback: the play cursor and the read position move in steps that
// are small beside the feeder's 2500-byte margin and the 500 ms drain. 0.5 s of device buffer
// rides out a loaded desktop (a transmitter at nice 19 beside a busy process on every core:
// 0.2 s gave underruns there, 0.5 s none) and keeps the wake-ups of the sound path (PortAudio,
// ALSA, the sound server) few. A picture transmitter needs no low latency: PTT drops while the
// buffered sound still plays, and the first 2 s of every transmission are silence anyway.
constexpr unsigned long RingFramesPerCallback = 256;
constexpr double RingDeviceLatency = 0.5;

// ALSA and JACK report every device and server they probe on stderr while PortAudio looks for
// devices; none of that is an error of ours. JACK's reporters are set through the library that
// PortAudio has already loaded, if it has, so that no JACK headers or link are needed.
#ifdef _WIN32
// Windows' host APIs probe quietly.
void QuietProbing() {}
#else
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

void QuietProbing() {
    snd_lib_error_set_handler(QuietAlsa);
    if (void* jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
        using Reporter = void (*)(void (*)(const char*));
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
            if (auto set = reinterpret_cast<Reporter>(dlsym(jack, name)))
                set(QuietJack);
        }
        dlclose(jack);
    }
}
#endif

// How long opening a stream waits for the stop of an earlier one.
constexpr int StopWaitMs = 2000;

// One PortAudio session per ring: Pa_Initialize and Pa_Terminate nest, so each ring can hold its
// own without knowing about the other.
class PortAudioSession {
  public:
    int Open(std::string& error) {
        // PortAudio is not to be entered while a stop is still inside it: a slow one ends soon,
        // one that hung on a sound server that does not answer is not waited for long.
        if (!WaitForDeviceStops(StopWaitMs)) {
            error = "the last sound stream has not stopped yet (the sound server does not answer)";
            return RingDeviceError;
        }
        static std::once_flag quiet;
        std::call_once(quiet, QuietProbing);
        const PaError e = Pa_Initialize();
        if (e != paNoError) {
            error = std::string("PortAudio: ") + Pa_GetErrorText(e);
            return RingDeviceError;
        }
        open_ = true;
        return RingOk;
    }
    ~PortAudioSession() {
        if (open_)
            Pa_Terminate();
    }

  private:
    bool open_ = false;
};

std::string PaErrorText(const char* what, PaError e) {
    std::string text = std::string(what) + ": " + Pa_GetErrorText(e);
    if (e == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr)
            text += std::string(" (") + host->errorText + ")";
    }
    return text;
}

bool HasChannels(const PaDeviceInfo* info, bool output) {
    return info != nullptr && (output ? info->maxOutputChannels : info->maxInputChannels) > 0;
}

std::string DirectionName(bool output) {
    return output ? "sound output" : "sound input";
}

// The sample format of each direction. On Windows the input is taken as 16-bit and reduced to
// the ring's 8 bits in the callback: some Windows sound drivers (and Wine's) deliver nothing but
// zeros to an 8-bit capture stream, while every driver delivers 16-bit, and the reduction is the
// one Windows' own format conversion makes (the high byte, offset to unsigned).
#ifdef _WIN32
constexpr PaSampleFormat InputFormat = paInt16;
#else
constexpr PaSampleFormat InputFormat = paUInt8;
#endif

// Opens a mono stream of one direction (8-bit unsigned, the input as InputFormat) on the device
// with that id (see device_lists.h): the default one, a PortAudio device by name, or a sound
// server's device through ALSA's pulse plugin.
int OpenStream(bool output, const std::string& id, PaStreamCallback* callback, void* user,
               PaStream*& stream, std::string& error) {
    PaStreamParameters p{};
#ifndef _WIN32
    PaAlsaStreamInfo alsa;
    std::string alsaName;
#endif
    const PaDeviceInfo* info = nullptr;
    if (id.empty()) {
        p.device = output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
        if (p.device == paNoDevice) {
            error = output ? "no default sound output device" : "no default sound input device";
            return RingDeviceError;
        }
        info = Pa_GetDeviceInfo(p.device);
#ifndef _WIN32
    } else if (id.starts_with(SoundServerPrefix)) {
        // Asked first, so that a missing device is named rather than left to ALSA's error.
        bool listed = false;
        for (const ListedDevice& d :
             SoundServerDevices(output ? SoundDirection::Output : SoundDirection::Input))
            listed = listed || d.id == id;
        if (!listed) {
            error = "the sound server has no " + DirectionName(output) + " \"" +
                    id.substr(std::strlen(SoundServerPrefix)) + "\"";
            return RingDeviceError;
        }
        alsaName = "pulse:DEVICE=\"" + id.substr(std::strlen(SoundServerPrefix)) + "\"";
        PaAlsa_InitializeStreamInfo(&alsa);
        alsa.deviceString = alsaName.c_str();
        p.device = paUseHostApiSpecificDeviceSpecification;
        p.hostApiSpecificStreamInfo = &alsa;
#endif
    } else {
        p.device = paNoDevice;
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
            const PaDeviceInfo* candidate = Pa_GetDeviceInfo(i);
            if (HasChannels(candidate, output) && id == candidate->name) {
                p.device = i;
                info = candidate;
                break;
            }
        }
        if (p.device == paNoDevice) {
            error = "no " + DirectionName(output) + " device \"" + id + "\"";
            return RingDeviceError;
        }
    }
    p.channelCount = 1;
    p.sampleFormat = output ? paUInt8 : InputFormat;
    const double low = info != nullptr
                           ? (output ? info->defaultLowOutputLatency : info->defaultLowInputLatency)
                           : 0.0;
    p.suggestedLatency = low > RingDeviceLatency ? low : RingDeviceLatency;
    const PaError e =
        Pa_OpenStream(&stream, output ? nullptr : &p, output ? &p : nullptr, RingSampleRate,
                      RingFramesPerCallback, paNoFlag, callback, user);
    if (e != paNoError) {
        stream = nullptr;
        error = PaErrorText(output ? "opening the sound output" : "opening the sound input", e);
        if (!id.empty())
            error += " \"" + id + "\"";
        return RingDeviceError;
    }
    return RingOk;
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Watches one stream between its start and its stop: whether PortAudio still runs it, when the
// device last called, and the underruns or overruns the callbacks were told of. The callback
// runs on PortAudio's thread, Failure on the program's; they meet only in atomics.
class StreamWatch {
  public:
    // Starts the stream unless it runs already.
    int Start(PaStream* stream) {
        if (Pa_IsStreamActive(stream) == 1)
            return RingOk;
        lastCallNs_.store(NowNs());
        running_.store(true);
        if (Pa_StartStream(stream) != paNoError) {
            running_.store(false);
            return RingDeviceError;
        }
        return RingOk;
    }
    // Marks the stream stopped before aborting it, so that Failure never mistakes the abort for
    // a fault.
    void Stop(PaStream* stream) {
        running_.store(false);
        if (Pa_IsStreamActive(stream) == 1)
            Pa_AbortStream(stream);
    }
    // In the callback.
    void Called(bool glitch) {
        lastCallNs_.store(NowNs(), std::memory_order_relaxed);
        if (glitch)
            glitches_.fetch_add(1, std::memory_order_relaxed);
    }
    std::uint64_t Glitches() const { return glitches_.load(std::memory_order_relaxed); }

    // Empty while the stream runs as it should (or was stopped by us); the reason otherwise.
    // The first failure found is kept.
    std::string Failure(PaStream* stream, const char* what) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_.empty())
            return failure_;
        // Active first, then running: a Stop in between has cleared running before aborting.
        const bool active = Pa_IsStreamActive(stream) == 1;
        if (!running_.load())
            return {};
        if (!active) {
            failure_ = std::string(what) + " stopped (the sound server or device went away)";
            return failure_;
        }
        const double silent = static_cast<double>(NowNs() - lastCallNs_.load()) * 1e-9;
        if (silent > StallSeconds) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "%s stalled: no sound for %.1f s (the sound server does not answer)",
                          what, silent);
            failure_ = text;
        }
        return failure_;
    }

  private:
    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> lastCallNs_{0};
    std::atomic<std::uint64_t> glitches_{0};
    std::mutex mutex_;
    std::string failure_;
};

constexpr const char* OutputName = "the sound output";
constexpr const char* InputName = "the sound input";

class PortAudioOutputRing final : public OutputRing {
  public:
    int Open(const std::string& device, std::string& error) {
        if (session_.Open(error) != RingOk)
            return RingDeviceError;
        return OpenStream(true, device, &PortAudioOutputRing::Callback, this, stream_, error);
    }
    ~PortAudioOutputRing() override {
        if (stream_ != nullptr)
            Pa_CloseStream(stream_);
    }

    int Play() override { return watch_.Start(stream_); }
    void Stop() override { watch_.Stop(stream_); }
    int GetCurrentPosition(std::uint32_t& playCursor) override {
        if (!watch_.Failure(stream_, OutputName).empty())
            return RingDeviceError;
        playCursor = cursor_.load(std::memory_order_acquire);
        return RingOk;
    }
    std::string Failure() override { return watch_.Failure(stream_, OutputName); }
    std::uint64_t Underruns() const override { return watch_.Glitches(); }
    int Lock(std::size_t offset, std::size_t length, RingRegions& regions) override {
        return buffer_.Lock(offset, length, regions);
    }
    void Unlock(const RingRegions& regions) override { buffer_.Unlock(regions); }

  private:
    static int Callback(const void*, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* user) {
        auto* self = static_cast<PortAudioOutputRing*>(user);
        self->watch_.Called((flags & paOutputUnderflow) != 0);
        auto* out = static_cast<std::uint8_t*>(output);
        std::size_t cursor = self->cursor_.load(std::memory_order_relaxed);
        while (frames > 0) {
            const std::size_t n = frames < OutputRingSize ? frames : OutputRingSize;
            self->buffer_.CopyOut(cursor, out, n);
            cursor = (cursor + n) % OutputRingSize;
            out += n;
            frames -= n;
        }
        self->cursor_.store(static_cast<std::uint32_t>(cursor), std::memory_order_release);
        return paContinue;
    }

    PortAudioSession session_;
    LoopingBuffer buffer_{OutputRingSize, SilenceByte};
    std::atomic<std::uint32_t> cursor_{0};
    StreamWatch watch_;
    PaStream* stream_ = nullptr;
};

class PortAudioCaptureRing final : public CaptureRing {
  public:
    int Open(const std::string& device, std::string& error) {
        if (session_.Open(error) != RingOk)
            return RingDeviceError;
        return OpenStream(false, device, &PortAudioCaptureRing::Callback, this, stream_, error);
    }
    ~PortAudioCaptureRing() override {
        if (stream_ != nullptr)
            Pa_CloseStream(stream_);
    }

    int Start() override { return watch_.Start(stream_); }
    void Stop() override { watch_.Stop(stream_); }
    int GetCurrentPosition(std::uint32_t& readPosition) override {
        if (!watch_.Failure(stream_, InputName).empty())
            return RingDeviceError;
        readPosition = position_.load(std::memory_order_acquire);
        return RingOk;
    }
    std::string Failure() override { return watch_.Failure(stream_, InputName); }
    std::uint64_t Overruns() const override { return watch_.Glitches(); }
    std::uint64_t Written() const override { return written_.load(std::memory_order_acquire); }
    int Lock(std::size_t offset, std::size_t length, RingRegions& regions) override {
        return buffer_.Lock(offset, length, regions);
    }
    void Unlock(const RingRegions& regions) override { buffer_.Unlock(regions); }

  private:
    static int Callback(const void* input, void*, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* user) {
        auto* self = static_cast<PortAudioCaptureRing*>(user);
        self->watch_.Called((flags & paInputOverflow) != 0);
        if (input == nullptr)
            return paContinue;
        std::size_t position = self->position_.load(std::memory_order_relaxed);
        // Counted before the position moves: a reader that sees the position sees the count.
        self->written_.fetch_add(frames, std::memory_order_release);
#ifdef _WIN32
        const auto* wide = static_cast<const std::int16_t*>(input);
        std::uint8_t in[512];
        while (frames > 0) {
            const std::size_t n = frames < sizeof in ? frames : sizeof in;
            for (std::size_t i = 0; i < n; ++i)
                in[i] =
                    static_cast<std::uint8_t>((static_cast<std::uint16_t>(wide[i]) >> 8) ^ 0x80);
            self->buffer_.CopyIn(position, in, n);
            position = (position + n) % CaptureRingSize;
            wide += n;
            frames -= n;
        }
#else
        const auto* in = static_cast<const std::uint8_t*>(input);
        while (frames > 0) {
            const std::size_t n = frames < CaptureRingSize ? frames : CaptureRingSize;
            self->buffer_.CopyIn(position, in, n);
            position = (position + n) % CaptureRingSize;
            in += n;
            frames -= n;
        }
#endif
        self->position_.store(static_cast<std::uint32_t>(position), std::memory_order_release);
        return paContinue;
    }

    PortAudioSession session_;
    LoopingBuffer buffer_{CaptureRingSize, SilenceByte};
    std::atomic<std::uint32_t> position_{0};
    std::atomic<std::uint64_t> written_{0};
    StreamWatch watch_;
    PaStream* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<OutputRing> OpenOutputDevice(const std::string& device, std::string& error) {
    auto ring = std::make_unique<PortAudioOutputRing>();
    if (ring->Open(device, error) != RingOk)
        return nullptr;
    return ring;
}

std::unique_ptr<CaptureRing> OpenCaptureDevice(const std::string& device, std::string& error) {
    auto ring = std::make_unique<PortAudioCaptureRing>();
    if (ring->Open(device, error) != RingOk)
        return nullptr;
    return ring;
}

std::unique_ptr<OutputRing> OpenOutputRing(std::string& error) {
    return OpenOutputDevice("", error);
}

std::unique_ptr<CaptureRing> OpenCaptureRing(std::string& error) {
    return OpenCaptureDevice("", error);
}

std::vector<ListedDevice> PortAudioDevices(SoundDirection direction) {
    std::vector<ListedDevice> devices;
    PortAudioSession session;
    std::string error;
    if (session.Open(error) != RingOk)
        return devices;
    const bool output = direction == SoundDirection::Output;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (HasChannels(info, output) && std::strcmp(info->name, "default") != 0)
            devices.push_back({info->name, info->name});
    }
    return devices;
}

}  // namespace nimbrel
