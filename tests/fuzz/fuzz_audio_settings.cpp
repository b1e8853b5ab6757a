// What the run makes of its input and command line together: the verdict on
// what the audio library reported (or on raw input, whose RIFF header is read
// ahead from the first bytes), the settings rules for an accepted input, and
// the samples' way to the engine (raw converter, channel mixing, dither).
// Whatever the bytes and switches: the engine is asked only for rates and
// bitrates it has, the two records agree on the mode, every conversion stays
// within its buffers, and no mix or dither takes a sample beyond its source.
//
// Fuzz bytes: the first gives the length (0 to 160) of the input's first
// bytes; then comes the library's report (kReportBytes, see report_of); then
// the input's first bytes; the rest is the argument vector, entries split at
// zero bytes, the program's path first.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decisions/audio_format.h"
#include "decisions/command_line.h"
#include "decisions/engine_record.h"
#include "decisions/run_settings.h"
#include "decisions/sample_layout.h"
#include "decisions/settings_rules.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kMaxInputBytes = 160;
constexpr std::size_t kReportBytes = 24;

constexpr uint32_t kOutputRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr uint32_t kBitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// What the library may report: its encodings (one it has no name for last),
// its containers (the same).
constexpr int kEncodings[] = {
    SF_FORMAT_PCM_S8,  SF_FORMAT_PCM_U8,   SF_FORMAT_PCM_16,  SF_FORMAT_PCM_24,      SF_FORMAT_PCM_32,
    SF_FORMAT_FLOAT,   SF_FORMAT_DOUBLE,   SF_FORMAT_ULAW,    SF_FORMAT_ALAW,        SF_FORMAT_IMA_ADPCM,
    SF_FORMAT_MS_ADPCM, SF_FORMAT_VORBIS,  SF_FORMAT_OPUS,    SF_FORMAT_ALAC_24,     SF_FORMAT_DWVW_24,
    SF_FORMAT_MPEG_LAYER_III, 0x00FF,
};
constexpr int kContainers[] = {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64, SF_FORMAT_W64, SF_FORMAT_AIFF,
                               SF_FORMAT_FLAC, SF_FORMAT_OGG,  SF_FORMAT_CAF,  SF_FORMAT_AU,  0x7F0000};

template <std::size_t N>
bool one_of(uint32_t value, const uint32_t (&set)[N]) {
    for (uint32_t member : set)
        if (value == member) return true;
    return false;
}

bool is_bitrate(int value) { return value > 0 && one_of(static_cast<uint32_t>(value), kBitrates); }
bool is_max_bitrate(int value) { return value == 0 || is_bitrate(value); }

uint64_t little_endian(const uint8_t* bytes, std::size_t width) {
    uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

// A copy on the heap at its exact size, so a read past the end is caught.
template <typename T>
std::unique_ptr<T[]> exact_copy(const T* from, std::size_t count) {
    std::unique_ptr<T[]> copy(new T[count]);
    if (count > 0) std::memcpy(copy.get(), from, count * sizeof(T));
    return copy;
}

struct Report {
    bool engine_has_int32;
    bool engine_has_float;
};

// The library's report, as the reading stage turns it into the record:
//   [0] flags: opened, seekable, pipe, engine has the 32-bit call, engine has the float call
//   [1] channels  [2..5] rate  [6..13] stated frames  [14] encoding  [15] container  [16..23] channel map
AudioInfo report_of(const uint8_t* report, Report& engine) {
    AudioInfo info;
    info.opened = (report[0] & 1) != 0;
    info.seekable = (report[0] & 2) != 0;
    info.from_pipe = !info.seekable && (report[0] & 4) != 0;
    engine.engine_has_int32 = (report[0] & 8) != 0;
    engine.engine_has_float = (report[0] & 16) != 0;
    info.channels = report[1];
    info.sample_rate = static_cast<uint32_t>(little_endian(report + 2, 4));
    const uint64_t stated = little_endian(report + 6, 8) & 0x7FFFFFFFFFFFFFFFull;  // the library's count is signed
    sample_form_of(kEncodings[report[14] % (sizeof kEncodings / sizeof kEncodings[0])], info.kind, info.bits);
    info.container = kContainers[report[15] % (sizeof kContainers / sizeof kContainers[0])];
    info.pipe_readable = container_streams(info.container);
    for (uint32_t c = 0; c < kMostChannels; ++c) info.channel_map[c] = report[16 + c] % (SF_CHANNEL_MAP_MAX + 2);
    const uint64_t frame_bytes = uint64_t{info.channels} * (info.bits / 8 > 0 ? info.bits / 8 : 1);
    info.frames = known_frames(stated, frame_bytes, info.seekable);

    // A length stated on a pipe is believed only below the writers' markers.
    if (info.seekable) FUZZ_CHECK(info.frames == stated);
    if (!info.seekable && info.frames != kUnknownFrames) {
        FUZZ_CHECK(info.frames == stated && stated != 0);
        FUZZ_CHECK(stated * std::max<uint64_t>(frame_bytes, 1) < 0x7FFFF000u);
    }
    return info;
}

// The raw header's channel count as the reading stage finds it: it reads 44
// bytes, then four times as many while the walk asks for more, until the input
// ends. Every answer given on a shorter read without asking for more must be
// the answer on the whole: more bytes never change a settled count.
uint32_t raw_header_channels(const uint8_t* input, std::size_t length) {
    bool whole_more = false;
    const auto whole = exact_copy(input, length);
    const uint32_t whole_channels = riff_header_channels(whole.get(), length, whole_more);
    if (whole_more) FUZZ_CHECK(whole_channels == 0);
    for (std::size_t prefix = 0; prefix < length; ++prefix) {
        bool more = false;
        const auto part = exact_copy(input, prefix);
        const uint32_t channels = riff_header_channels(part.get(), prefix, more);
        if (more) FUZZ_CHECK(channels == 0);
        if (!more) FUZZ_CHECK(channels == whole_channels);
    }
    if (length < 12 || std::memcmp(input, "RIFF", 4) != 0) FUZZ_CHECK(whole_channels == 0);
    return whole_channels;
}

// The raw converter on the input's bytes: 16-bit values are the 32-bit ones'
// top halves, narrow samples leave the low bits clear, and the same bytes in
// the other order read with the other byte order give the same values.
void check_raw_converter(const RawFormat& format, const uint8_t* input, std::size_t length) {
    FUZZ_CHECK(format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32);
    const std::size_t width = format.bits / 8;
    const std::size_t values = length / width;
    const auto bytes = exact_copy(input, values * width);
    std::unique_ptr<int32_t[]> wide(new int32_t[values]);
    std::unique_ptr<int16_t[]> narrow(new int16_t[values]);
    raw_to_int32(bytes.get(), values, format, wide.get());
    raw_to_int16(bytes.get(), values, format, narrow.get());

    std::unique_ptr<unsigned char[]> swapped(new unsigned char[values * width]);
    for (std::size_t v = 0; v < values; ++v)
        for (std::size_t b = 0; b < width; ++b) swapped[v * width + b] = bytes[v * width + width - 1 - b];
    RawFormat other = format;
    other.big_endian = !format.big_endian;
    std::unique_ptr<int32_t[]> again(new int32_t[values]);
    raw_to_int32(swapped.get(), values, other, again.get());

    const uint32_t low_bits = format.bits == 32 ? 0 : (uint32_t{1} << (32 - format.bits)) - 1;
    for (std::size_t v = 0; v < values; ++v) {
        FUZZ_CHECK(narrow[v] == static_cast<int16_t>(wide[v] >> 16));
        FUZZ_CHECK((static_cast<uint32_t>(wide[v]) & low_bits) == 0);
        FUZZ_CHECK(again[v] == wide[v]);
    }
}

void check_verdict(const AudioInfo& info, InputVerdict verdict) {
    if (info.raw) {
        FUZZ_CHECK(verdict == InputVerdict::accepted);
        return;
    }
    if (verdict == InputVerdict::not_from_pipe) FUZZ_CHECK(!info.seekable && !info.pipe_readable);
    if (verdict != InputVerdict::accepted) return;
    FUZZ_CHECK(info.opened);
    FUZZ_CHECK(info.channels >= 1 && info.channels <= kMostChannels);
    FUZZ_CHECK(info.sample_rate >= kLowestRate && info.sample_rate <= kHighestRate);
    FUZZ_CHECK(info.seekable || info.pipe_readable);
}

void check_settings(const EngineConfig& config, const RunSettings& settings, const AudioInfo& info) {
    // The record's form is the engine's to check and never the rules' to change.
    FUZZ_CHECK(config.config_kind == kEngineConfigKind);
    FUZZ_CHECK(config.struct_version == kEngineConfigVersion);
    FUZZ_CHECK(config.struct_size == kEngineConfigSize);

    // Any input rate the engine takes; a file's own rate wins over -s.
    FUZZ_CHECK(config.input_rate >= kLowestRate && config.input_rate <= kHighestRate);
    FUZZ_CHECK(settings.input_rate == static_cast<int>(config.input_rate));
    if (!info.raw) FUZZ_CHECK(config.input_rate == info.sample_rate);
    // An MPEG rate, or 0 for the library's own choice.
    FUZZ_CHECK(config.output_rate == 0 || one_of(config.output_rate, kOutputRates));

    // An average-bitrate preset takes any bitrate LAME's presets take.
    if (settings.engine_preset != -1) {
        FUZZ_CHECK(config.preset == settings.engine_preset && config.abr == 1);
        FUZZ_CHECK(settings.bitrate >= 8 && settings.bitrate <= 320 && settings.bitrate == config.preset);
    } else {
        FUZZ_CHECK(config.preset == -1);
        FUZZ_CHECK(is_bitrate(static_cast<int>(config.bitrate)));
        FUZZ_CHECK(is_bitrate(settings.bitrate));
    }
    FUZZ_CHECK(is_max_bitrate(static_cast<int>(config.max_bitrate)));
    FUZZ_CHECK(is_max_bitrate(settings.max_bitrate));
    // Under an average-bitrate preset the bitrate shown is the preset's own.
    if (settings.engine_preset != -1) {
        FUZZ_CHECK(settings.effective_bitrate >= 8 && settings.effective_bitrate <= 320);
    } else {
        FUZZ_CHECK(is_max_bitrate(settings.effective_bitrate));
    }

    FUZZ_CHECK(config.vbr_quality >= 0 && config.vbr_quality <= 9);
    FUZZ_CHECK(settings.vbr_quality >= 0 && settings.vbr_quality <= 9);
    FUZZ_CHECK(config.vbr_flag <= 1 && settings.vbr_flag >= 0 && settings.vbr_flag <= 1);

    FUZZ_CHECK(config.mode >= 0 && config.mode <= 3);
    FUZZ_CHECK(engine_mode_of(settings.mode_kind) == config.mode);
    FUZZ_CHECK(settings.progress_style == kProgressStatistics || settings.progress_style == kProgressBar);
}

void check_path(const AudioInfo& info, SamplePath path, const Report& engine) {
    if (path == SamplePath::int32) FUZZ_CHECK(engine.engine_has_int32 && info.kind == SampleKind::integer);
    if (path == SamplePath::floating) FUZZ_CHECK(engine.engine_has_float && info.kind == SampleKind::floating);
    // 16-bit values undithered only where nothing is lost.
    if (path == SamplePath::int16) FUZZ_CHECK(info.kind == SampleKind::integer && info.bits <= 16);
}

void check_mix(const StereoMix& mix, uint32_t channels) {
    double left = 0;
    double right = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        FUZZ_CHECK(mix.left[c] >= 0 && mix.left[c] <= 1 && mix.right[c] >= 0 && mix.right[c] <= 1);
        left += mix.left[c];
        right += mix.right[c];
    }
    // Nothing clips: a full-scale input on every channel stays within full scale.
    FUZZ_CHECK(left <= 1 + 1e-9 && right <= 1 + 1e-9);
}

template <typename Sample>
double magnitude(Sample value) {
    return std::fabs(static_cast<double>(value));
}

// One conversion of `frames` frames in a buffer of exactly the size the layout
// asks for; each output lies within its frame's inputs' reach.
template <typename Sample>
void check_conversion(const SampleLayout& layout, const Sample* source, std::size_t frames) {
    const std::size_t size = buffer_values(layout, frames);
    FUZZ_CHECK(size >= frames * layout.file_channels && size >= frames * layout.engine_channels);
    std::unique_ptr<Sample[]> samples(new Sample[size]);
    std::memcpy(samples.get(), source, frames * layout.file_channels * sizeof(Sample));
    const std::size_t given = convert_channels(layout, samples.get(), frames);
    FUZZ_CHECK(given == frames * layout.engine_channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const Sample* in = source + i * layout.file_channels;
        double peak = 0;
        for (uint32_t c = 0; c < layout.file_channels; ++c) peak = std::max(peak, magnitude(in[c]));
        for (uint32_t c = 0; c < layout.engine_channels; ++c) {
            const Sample out = samples[i * layout.engine_channels + c];
            FUZZ_CHECK(!std::isnan(static_cast<double>(out)));
            FUZZ_CHECK(magnitude(out) <= peak * (1 + 1e-6) + 1);
            if (layout.conversion == ChannelConversion::mono_to_both || layout.conversion == ChannelConversion::none)
                FUZZ_CHECK(out == in[layout.conversion == ChannelConversion::none ? c : 0]);
        }
    }
}

// Samples for the layout from the input's bytes: 32-bit values, their top
// halves, and floats reaching twice full scale, as float files may.
void check_samples(const SampleLayout& layout, const uint8_t* input, std::size_t length) {
    const std::size_t frames = length / (4 * layout.file_channels);
    const std::size_t values = frames * layout.file_channels;
    std::unique_ptr<int32_t[]> wide(new int32_t[values]);
    std::unique_ptr<int16_t[]> narrow(new int16_t[values]);
    std::unique_ptr<float[]> floats(new float[values]);
    for (std::size_t v = 0; v < values; ++v) {
        wide[v] = static_cast<int32_t>(static_cast<uint32_t>(little_endian(input + 4 * v, 4)));
        narrow[v] = static_cast<int16_t>(wide[v] >> 16);
        floats[v] = static_cast<float>(wide[v]) * (1.0f / 32768.0f);
    }
    check_conversion(layout, wide.get(), frames);
    check_conversion(layout, narrow.get(), frames);
    check_conversion(layout, floats.get(), frames);

    // Dither moves a value by less than a step and a half, and counts as
    // clipped only what lies beyond full scale.
    std::unique_ptr<int16_t[]> out(new int16_t[values]);
    DitherState state;
    dither_to_int16(wide.get(), values, out.get(), state);
    FUZZ_CHECK(state.clipped == 0);
    for (std::size_t v = 0; v < values; ++v) FUZZ_CHECK(std::fabs(out[v] - wide[v] / 65536.0) < 1.5);
    DitherState float_state;
    dither_to_int16(floats.get(), values, out.get(), float_state);
    uint64_t beyond = 0;
    for (std::size_t v = 0; v < values; ++v) {
        const double value = floats[v];
        if (value >= 32768.0 || value < -32768.0) {
            // At the edge, as close to it as the dither leaves a value just beyond.
            ++beyond;
            FUZZ_CHECK(std::fabs(out[v] - (value > 0 ? 32767.0 : -32768.0)) < 1.5);
        } else {
            FUZZ_CHECK(std::fabs(out[v] - value) < 1.5);
        }
    }
    FUZZ_CHECK(float_state.clipped == beyond);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    uint8_t report[kReportBytes] = {};
    const std::size_t report_length = std::min(kReportBytes, size - 1);
    std::memcpy(report, data + 1, report_length);
    const std::size_t rest = size - 1 - report_length;
    const std::size_t input_length = std::min<std::size_t>(data[0] % (kMaxInputBytes + 1), rest);
    const uint8_t* input = data + 1 + report_length;

    // The first entry stands for the program's path, which takes no part in the switches.
    std::vector<std::string> entries = fuzz::split_entries(input + input_length, rest - input_length);
    if (entries.size() < 2) return 0;
    std::vector<const char*> pointers = fuzz::pointers_to(entries);
    RunRequest request;
    decide_command_line(static_cast<int>(entries.size()) - 1, pointers.data() + 1, request);

    Report engine{};
    AudioInfo info = report_of(report, engine);
    const RawFormat raw_format = raw_format_of(request.raw_switches);
    // Plain -r skips a header's 44 bytes; any format switch reads from byte 0.
    const bool described = request.raw_switches.bitwidth != 0 || request.raw_switches.sign != 0 ||
                           request.raw_switches.endian != 0 || request.raw_switches.swap_bytes;
    FUZZ_CHECK(raw_format.offset == (described ? 0u : 44u));
    check_raw_converter(raw_format, input, input_length);
    if (request.switches.raw_input) {
        // As the reading stage fills the record for raw input.
        const bool seekable = info.seekable;
        info = AudioInfo{};
        info.raw = true;
        info.seekable = seekable;
        info.bits = raw_format.bits;
        if (raw_format.offset > 0) info.channels = raw_header_channels(input, input_length);
        const std::size_t data = input_length > raw_format.offset ? input_length - raw_format.offset : 0;
        if (seekable) info.raw_values = data / (raw_format.bits / 8);
    }

    const InputVerdict verdict = judge_audio_input(info);
    check_verdict(info, verdict);
    if (verdict != InputVerdict::accepted) return 0;

    // Progress counts the sound as 16-bit PCM behind a 44-byte header, and never wraps.
    const uint64_t values = info.raw ? info.raw_values : progress_values(info.frames, info.channels);
    const uint64_t progress = progress_size_of(values);
    FUZZ_CHECK(progress == kUnknownSize || progress > values);

    const RunSettings settings = resolve_settings(request.switches, request.argument_count, info);
    check_settings(engine_config_of(settings), settings, info);

    const SamplePath path = sample_path_of(info, engine.engine_has_int32, engine.engine_has_float);
    check_path(info, path, engine);
    const SampleLayout layout = sample_layout_of(info, settings, path);
    FUZZ_CHECK(layout.engine_channels == (settings.mode_kind == kModeMono ? 1u : 2u));
    FUZZ_CHECK(layout.file_channels >= 1 && layout.file_channels <= kMostChannels);
    if (layout.conversion == ChannelConversion::mix_to_stereo) check_mix(layout.mix, layout.file_channels);
    check_samples(layout, input, input_length);
    return 0;
}
