// SPDX-License-Identifier: GPL-3.0-or-later
// The channel's lossy codec path: Opus at 16 kbit/s, as a web SDR streams a receiver's audio.
// The 11025 Hz channel signal is resampled to the codec's rate, coded and decoded in 20 ms
// frames, and resampled back; the codec's delay is taken out so that frames stay where they were.
#include <algorithm>
#include <vector>

#include "core/tx/synthesiser.h"
#include "tests/channel/channel.h"

#ifdef NIMBREL_CHANNEL_OPUS
#include <opus.h>
#endif

namespace nimbrel::channel {

#ifdef NIMBREL_CHANNEL_OPUS

bool CodecAvailable() {
    return true;
}

std::vector<double> ThroughCodec(const std::vector<double>& x, Codec codec) {
    if (codec == Codec::None || x.empty())
        return x;
    const int rate = codec == Codec::Opus8kHz ? 8000 : 16000;
    // The sound card's full scale (+-128 around the zero line) at about half the codec's.
    constexpr double Scale = 1.0 / 256.0;
    const std::vector<double> up = ResampleRate(x, SampleRate, rate);

    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(rate, 1, OPUS_APPLICATION_AUDIO, &error);
    if (encoder == nullptr || error != OPUS_OK)
        return x;
    OpusDecoder* decoder = opus_decoder_create(rate, 1, &error);
    if (decoder == nullptr || error != OPUS_OK) {
        opus_encoder_destroy(encoder);
        return x;
    }
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(16000));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(10));
    opus_int32 lookahead = 0;
    opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead));

    const std::size_t frame = static_cast<std::size_t>(rate / 50);  // 20 ms
    const std::size_t wanted = up.size() + static_cast<std::size_t>(lookahead);
    std::vector<float> in(frame), out(frame);
    std::vector<unsigned char> packet(4000);
    std::vector<double> decoded;
    decoded.reserve(wanted + frame);
    for (std::size_t at = 0; decoded.size() < wanted; at += frame) {
        for (std::size_t i = 0; i < frame; ++i)
            in[i] = at + i < up.size() ? static_cast<float>(up[at + i] * Scale) : 0.0f;
        const opus_int32 bytes =
            opus_encode_float(encoder, in.data(), static_cast<int>(frame), packet.data(),
                              static_cast<opus_int32>(packet.size()));
        const int got = bytes > 0 ? opus_decode_float(decoder, packet.data(), bytes, out.data(),
                                                      static_cast<int>(frame), 0)
                                  : -1;
        for (std::size_t i = 0; i < frame; ++i)
            decoded.push_back(got > 0 && i < static_cast<std::size_t>(got) ? out[i] / Scale : 0.0);
    }
    opus_decoder_destroy(decoder);
    opus_encoder_destroy(encoder);

    decoded.erase(decoded.begin(), decoded.begin() + lookahead);
    decoded.resize(up.size());
    std::vector<double> back = ResampleRate(decoded, rate, SampleRate);
    back.resize(x.size(), 0.0);
    return back;
}

#else

bool CodecAvailable() {
    return false;
}

std::vector<double> ThroughCodec(const std::vector<double>& x, Codec) {
    return x;
}

#endif

}  // namespace nimbrel::channel
