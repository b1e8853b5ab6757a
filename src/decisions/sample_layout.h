// How the input's samples become the engine's: the file's channel count says
// how they are read, the run's mode what the MP3 holds; a source wider than
// the engine's 16-bit call takes is brought to 16 bits with dither.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decisions/audio_format.h"
#include "decisions/run_settings.h"

enum class ChannelConversion {
    none,
    mix_to_mono,    // two channels into one: the mean of left and right
    mono_to_both,   // one channel into two: each sample to both
    mix_to_stereo,  // three to eight channels into two by the mix's coefficients (then into one for a mono MP3)
};

// Each file channel's share of the left and the right output.
struct StereoMix {
    double left[kMostChannels];
    double right[kMostChannels];
    bool from_channel_map;  // the file named its channels' positions; else the usual order for the count
};

// The usual coefficients: front left and right as they are, centre and
// surrounds at -3 dB, LFE left out; scaled down when a full-scale input on
// every channel would clip.
StereoMix stereo_mix_of(uint32_t channels, const int* channel_map);

struct SampleLayout {
    uint32_t file_channels;
    uint32_t engine_channels;
    ChannelConversion conversion;
    StereoMix mix;
    SamplePath path;
    bool float_source;  // read as floats; else as integers
};

// Raw input is read as the mode says; a file as its header says.
SampleLayout sample_layout_of(const AudioInfo& info, const RunSettings& settings, SamplePath path);

// The values one buffer must hold for `frames` frames, read and converted.
std::size_t buffer_values(const SampleLayout& layout, std::size_t frames);

// Converts `frames` frames in place and returns how many values the engine gets.
std::size_t convert_channels(const SampleLayout& layout, int16_t* samples, std::size_t frames);
std::size_t convert_channels(const SampleLayout& layout, int32_t* samples, std::size_t frames);
std::size_t convert_channels(const SampleLayout& layout, float* samples, std::size_t frames);

// Brings wider samples to 16 bits with TPDF dither from a generator of fixed
// seed, so the same file always gives the same MP3. A value beyond what 16 bits
// hold (only float sources have them) is clipped and counted.
struct DitherState {
    uint32_t generator = 0x2545F491u;
    uint64_t clipped = 0;
};
void dither_to_int16(const int32_t* in, std::size_t values, int16_t* out, DitherState& state);
// Floats on the +-32768 scale.
void dither_to_int16(const float* in, std::size_t values, int16_t* out, DitherState& state);
