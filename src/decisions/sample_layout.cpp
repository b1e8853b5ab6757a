/*
 * Fits interleaved samples from the file's channel count to the engine's one or two, and brings
 * 32-bit and float samples down to 16 bits with dither. sample_layout_of picks the conversion once
 * per input, building stereo weights from the file's libsndfile channel map or a default order.
 * The caller sizes its buffer with buffer_values, because convert_channels works in place and
 * mono_to_both doubles the values. dither_to_int16 then adds triangular noise, counting clipped
 * samples in the DitherState kept across calls.
 */
#include "decisions/sample_layout.h"

#include <sndfile.h>

#include <cmath>

namespace {

// This is 1/sqrt(2), half the power or about -3 dB, so a centre or mono channel fed to both sides
// keeps its loudness.
constexpr double kMinus3dB = 0.70710678118654752;

struct PositionShare {
    int position;
    double left;
    double right;
};

// Where each named position goes; a position not listed (LFE, ambisonics) is left out.
constexpr PositionShare kPositionShares[] = {
    {SF_CHANNEL_MAP_MONO, kMinus3dB, kMinus3dB},
    {SF_CHANNEL_MAP_LEFT, 1, 0},
    {SF_CHANNEL_MAP_RIGHT, 0, 1},
    {SF_CHANNEL_MAP_FRONT_LEFT, 1, 0},
    {SF_CHANNEL_MAP_FRONT_RIGHT, 0, 1},
    {SF_CHANNEL_MAP_CENTER, kMinus3dB, kMinus3dB},
    {SF_CHANNEL_MAP_FRONT_CENTER, kMinus3dB, kMinus3dB},
    {SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, 1, 0},
    {SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, 0, 1},
    {SF_CHANNEL_MAP_REAR_LEFT, kMinus3dB, 0},
    {SF_CHANNEL_MAP_REAR_RIGHT, 0, kMinus3dB},
    {SF_CHANNEL_MAP_REAR_CENTER, kMinus3dB, kMinus3dB},
    {SF_CHANNEL_MAP_SIDE_LEFT, kMinus3dB, 0},
    {SF_CHANNEL_MAP_SIDE_RIGHT, 0, kMinus3dB},
    {SF_CHANNEL_MAP_TOP_CENTER, kMinus3dB, kMinus3dB},
    {SF_CHANNEL_MAP_TOP_FRONT_LEFT, kMinus3dB, 0},
    {SF_CHANNEL_MAP_TOP_FRONT_RIGHT, 0, kMinus3dB},
    {SF_CHANNEL_MAP_TOP_FRONT_CENTER, kMinus3dB, kMinus3dB},
    {SF_CHANNEL_MAP_TOP_REAR_LEFT, kMinus3dB, 0},
    {SF_CHANNEL_MAP_TOP_REAR_RIGHT, 0, kMinus3dB},
    {SF_CHANNEL_MAP_TOP_REAR_CENTER, kMinus3dB, kMinus3dB},
};

// The order WAV files without a channel mask use for each count.
constexpr int L = SF_CHANNEL_MAP_FRONT_LEFT, R = SF_CHANNEL_MAP_FRONT_RIGHT, C = SF_CHANNEL_MAP_FRONT_CENTER,
              LFE = SF_CHANNEL_MAP_LFE, BL = SF_CHANNEL_MAP_REAR_LEFT, BR = SF_CHANNEL_MAP_REAR_RIGHT,
              BC = SF_CHANNEL_MAP_REAR_CENTER, SL = SF_CHANNEL_MAP_SIDE_LEFT, SR = SF_CHANNEL_MAP_SIDE_RIGHT;
// Rows are indexed by channel count; rows 0 to 2 are empty because sample_layout_of mixes by
// weights only from three channels on.
constexpr int kDefaultOrder[kMostChannels + 1][kMostChannels] = {
    {}, {}, {},
    {L, R, C},
    {L, R, BL, BR},
    {L, R, C, BL, BR},
    {L, R, C, LFE, BL, BR},
    {L, R, C, LFE, BC, SL, SR},
    {L, R, C, LFE, BL, BR, SL, SR},
};

// The last matching entry wins, and a position without one gets zero on both sides, so LFE is
// dropped.
void share_of(int position, double& left, double& right) {
    left = 0;
    right = 0;
    for (const PositionShare& share : kPositionShares) {
        if (share.position == position) {
            left = share.left;
            right = share.right;
        }
    }
}

bool map_is_complete(uint32_t channels, const int* channel_map) {
    if (channel_map == nullptr) return false;
    for (uint32_t i = 0; i < channels; ++i)
        if (channel_map[i] <= SF_CHANNEL_MAP_INVALID || channel_map[i] >= SF_CHANNEL_MAP_AMBISONIC_B_W) return false;
    return true;
}

int16_t round_to_int16(double value) {
    // Halves round upward and the result is clamped: -2.5 gives -2, 2.5 gives 3, and 32767.6 gives
    // 32767.
    const double rounded = std::floor(value + 0.5);
    if (rounded > 32767) return 32767;
    if (rounded < -32768) return -32768;
    return static_cast<int16_t>(rounded);
}

int32_t round_to_int32(double value) {
    const double rounded = std::floor(value + 0.5);
    if (rounded > 2147483647.0) return INT32_MAX;
    if (rounded < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

// Halves round away from zero, so the mean stays within the type.
int16_t mean_of(int16_t a, int16_t b) {
    const int sum = a + b;
    // Integer division truncates toward zero, so the added one or minus one settles the half: 3
    // and 4 give 4, -3 and -4 give -4, and 32767 twice stays 32767.
    return static_cast<int16_t>((sum + (sum >= 0 ? 1 : -1)) / 2);
}
int32_t mean_of(int32_t a, int32_t b) {
    const int64_t sum = int64_t{a} + b;
    return static_cast<int32_t>((sum + (sum >= 0 ? 1 : -1)) / 2);
}
float mean_of(float a, float b) { return (a + b) * 0.5f; }

int16_t from_double(double value, int16_t) { return round_to_int16(value); }
int32_t from_double(double value, int32_t) { return round_to_int32(value); }
float from_double(double value, float) { return static_cast<float>(value); }

template <typename Sample>
std::size_t convert(const SampleLayout& layout, Sample* samples, std::size_t frames) {
    switch (layout.conversion) {
        case ChannelConversion::none:
            return frames * layout.file_channels;
        case ChannelConversion::mix_to_mono:
            // Forward order works in place because frame i's mean lands at index i, below the 2i
            // and 2i+1 still to be read.
            for (std::size_t i = 0; i < frames; ++i) samples[i] = mean_of(samples[2 * i], samples[2 * i + 1]);
            return frames;
        case ChannelConversion::mono_to_both:
            // From the end, so no value is overwritten before it is copied.
            for (std::size_t i = frames; i-- > 0;) {
                samples[2 * i + 1] = samples[i];
                samples[2 * i] = samples[i];
            }
            return 2 * frames;
        case ChannelConversion::mix_to_stereo:
            break;
    }
    const uint32_t channels = layout.file_channels;
    // Forward: frame i's two outputs land where frame i's inputs were read from or before.
    for (std::size_t i = 0; i < frames; ++i) {
        const Sample* in = samples + i * channels;
        double left = 0;
        double right = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            left += layout.mix.left[c] * static_cast<double>(in[c]);
            right += layout.mix.right[c] * static_cast<double>(in[c]);
        }
        if (layout.engine_channels == 1) {
            // A mono engine takes the average of the mixed left and right.
            samples[i] = from_double((left + right) * 0.5, Sample{});
        } else {
            samples[2 * i] = from_double(left, Sample{});
            samples[2 * i + 1] = from_double(right, Sample{});
        }
    }
    return frames * layout.engine_channels;
}

// xorshift32: small, fast and the same on every machine.
uint32_t next_random(uint32_t& state) {
    // A zero state stays zero forever, so the noise depends on a nonzero seed.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Triangular noise of +-1 step: the sum of two uniform values of half a step either way.
double tpdf(uint32_t& state) {
    constexpr double kScale = 1.0 / 4294967296.0;
    // Each draw is uniform in [0, 1), and their difference lies between -1 and 1 with a triangular
    // spread.
    return static_cast<double>(next_random(state)) * kScale - static_cast<double>(next_random(state)) * kScale;
}

int16_t dithered(double value, DitherState& state) {
    // Only a value beyond full scale counts as clipped; the dither's own step at the edge does not.
    if (value >= 32768.0 || value < -32768.0) ++state.clipped;
    // The value is in 16-bit steps. A value of 32767.4 with noise of 0.9 rounds to 32768, is
    // clamped to 32767 and is not counted.
    return round_to_int16(value + tpdf(state.generator));
}

}  // namespace

StereoMix stereo_mix_of(uint32_t channels, const int* channel_map) {
    StereoMix mix{};
    if (channels > kMostChannels) channels = kMostChannels;
    mix.from_channel_map = map_is_complete(channels, channel_map);
    const int* positions = mix.from_channel_map ? channel_map : kDefaultOrder[channels];
    double left_total = 0;
    double right_total = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        share_of(positions[c], mix.left[c], mix.right[c]);
        left_total += mix.left[c];
        right_total += mix.right[c];
    }
    // When either side's weights sum above one, every weight is divided by the larger sum so that
    // full scale on all channels stays within full scale. In the default 5.1 order each side sums
    // to 1 + 2 x 0.7071 = 2.414, which gives L 0.414 and C 0.293.
    const double most = left_total > right_total ? left_total : right_total;
    if (most > 1.0) {
        for (uint32_t c = 0; c < channels; ++c) {
            mix.left[c] /= most;
            mix.right[c] /= most;
        }
    }
    return mix;
}

SampleLayout sample_layout_of(const AudioInfo& info, const RunSettings& settings, SamplePath path) {
    SampleLayout layout{};
    layout.engine_channels = settings.mode_kind == kModeMono ? 1 : 2;
    // Raw input, or a file reporting no channels, is taken to have the engine's count, so no
    // conversion applies.
    layout.file_channels = settings.raw_input || info.channels == 0 ? layout.engine_channels : info.channels;
    layout.path = path;
    layout.float_source = info.kind == SampleKind::floating && !info.raw;
    if (layout.file_channels >= 3) {
        layout.conversion = ChannelConversion::mix_to_stereo;
        layout.mix = stereo_mix_of(layout.file_channels, info.channel_map);
    } else if (layout.file_channels == 2 && layout.engine_channels == 1) {
        layout.conversion = ChannelConversion::mix_to_mono;
    } else if (layout.file_channels == 1 && layout.engine_channels == 2) {
        layout.conversion = ChannelConversion::mono_to_both;
    } else {
        layout.conversion = ChannelConversion::none;
    }
    return layout;
}

std::size_t buffer_values(const SampleLayout& layout, std::size_t frames) {
    // In-place conversion needs room for the wider of the two counts: 1024 frames of mono going to
    // stereo need 2048 values.
    const uint32_t widest = layout.file_channels > layout.engine_channels ? layout.file_channels : layout.engine_channels;
    return frames * widest;
}

std::size_t convert_channels(const SampleLayout& layout, int16_t* samples, std::size_t frames) {
    return convert(layout, samples, frames);
}
std::size_t convert_channels(const SampleLayout& layout, int32_t* samples, std::size_t frames) {
    return convert(layout, samples, frames);
}
std::size_t convert_channels(const SampleLayout& layout, float* samples, std::size_t frames) {
    return convert(layout, samples, frames);
}

void dither_to_int16(const int32_t* in, std::size_t values, int16_t* out, DitherState& state) {
    // Dividing by 65536 moves 32-bit full scale to 16-bit steps: 0x7FFF0000 becomes 32767.0.
    for (std::size_t i = 0; i < values; ++i) out[i] = dithered(static_cast<double>(in[i]) * (1.0 / 65536.0), state);
}

void dither_to_int16(const float* in, std::size_t values, int16_t* out, DitherState& state) {
    // Float values are taken as already in 16-bit steps; no scaling is done here.
    for (std::size_t i = 0; i < values; ++i) out[i] = dithered(static_cast<double>(in[i]), state);
}
