/*
 * Judges the audio library's description of an input and turns its facts into decisions: whether
 * to accept it, whether a pipe's stated length is real, which engine entry point carries the
 * samples, and how many values progress counts against. Raw input takes its own route:
 * raw_format_of turns the switches into a RawFormat, riff_header_channels peeks for a RIFF header
 * at its start, and the three raw_to_ converters widen its bytes through one shared routine that
 * puts every width at the top of a 32-bit word. Every function works only from its arguments and
 * the constants, with no stored state and no I/O.
 */
#include "decisions/audio_format.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Measured with the library on pipes: these read forward as they read by name.
// FLAC loses sync, RF64 misplaces its samples and CAF yields none.
constexpr int kStreamingContainers[] = {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_AIFF,
                                        SF_FORMAT_AU,  SF_FORMAT_W64,   SF_FORMAT_OGG};

// A stated length of 2 GiB or more on a pipe is one of the writers' markers.
constexpr uint64_t kMarkerBytes = 0x7FFFF000;

// Assembles `width` bytes least significant first by walking from the last byte down, so {0x10,
// 0x00} with width 2 gives 16.
uint32_t little_endian(const unsigned char* bytes, std::size_t width) {
    uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

// One raw value as a 32-bit integer at full scale.
int32_t raw_value(const unsigned char* value, const RawFormat& format) {
    const std::size_t width = format.bits / 8;
    uint32_t word = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const unsigned char byte = format.big_endian ? value[i] : value[width - 1 - i];
        word = word << 8 | byte;
    }
    // Placing the bytes at the top of the word gives every width the same full scale: 16-bit
    // little-endian {0x34, 0x12} is assembled as 0x1234, then becomes 0x12340000.
    word <<= 32 - format.bits;
    // Unsigned 8-bit samples centre on 0x80; flipping the top bit maps 0x80 to 0 and 0xFF to
    // 0x7F000000, so silence stays at zero.
    if (!format.is_signed && format.bits == 8) word ^= 0x80000000u;
    return static_cast<int32_t>(word);
}

}  // namespace

InputVerdict judge_audio_input(const AudioInfo& info) {
    // Raw input has no header to judge: the switches say what it holds.
    if (info.raw) return InputVerdict::accepted;
    // Checks run in this order, so an input failing several gets the earliest verdict; a header
    // the library could not read is reported before anything about pipes, channels or rate.
    if (!info.opened) return InputVerdict::unreadable;
    // A seekable input passes whatever its container; only a pipe needs one that reads forward.
    if (!info.seekable && !info.pipe_readable) return InputVerdict::not_from_pipe;
    if (info.channels == 0) return InputVerdict::no_channels;
    if (info.channels > kMostChannels) return InputVerdict::too_many_channels;
    if (info.sample_rate < kLowestRate || info.sample_rate > kHighestRate) return InputVerdict::unsupported_rate;
    return InputVerdict::accepted;
}

bool container_streams(int container) {
    for (int streaming : kStreamingContainers)
        if (container == streaming) return true;
    return false;
}

uint64_t known_frames(uint64_t stated_frames, uint64_t bytes_per_frame, bool seekable) {
    if (seekable) return stated_frames;
    // A zero frame size is taken as 1 so the division below cannot divide by zero.
    if (bytes_per_frame == 0) bytes_per_frame = 1;
    // For 16-bit stereo (4 bytes a frame) the bound is (0x7FFFF000 - 4) / 4 = 536869887 frames;
    // taking one frame off first also catches lengths just short of the marker.
    if (stated_frames == 0 || stated_frames >= (kMarkerBytes - bytes_per_frame) / bytes_per_frame)
        return kUnknownFrames;
    return stated_frames;
}

SamplePath sample_path_of(const AudioInfo& info, bool engine_has_int32, bool engine_has_float) {
    // Float sources never take the int32 path: without the float entry point they are dithered to
    // 16 bits.
    if (info.kind == SampleKind::floating) return engine_has_float ? SamplePath::floating : SamplePath::dithered16;
    // Up to 16 bits the 16-bit call holds every value, and costs the least: no
    // widening by the reader, none by libmp3lame.
    if (info.bits <= 16) return SamplePath::int16;
    return engine_has_int32 ? SamplePath::int32 : SamplePath::dithered16;
}

RawFormat raw_format_of(const RawSwitches& switches) {
    RawFormat format;
    // Any one switch makes the description count; with none, the defaults stand: 16-bit signed
    // little-endian, skipping 44 bytes.
    const bool described = switches.bitwidth != 0 || switches.sign != 0 || switches.endian != 0 || switches.swap_bytes;
    if (!described) return format;
    // As LAME reads raw input when it is told what the samples are: from byte 0.
    format.offset = 0;
    // Any other width is ignored and 16 bits are kept.
    if (switches.bitwidth == 8 || switches.bitwidth == 16 || switches.bitwidth == 24 || switches.bitwidth == 32)
        format.bits = switches.bitwidth;
    // A missing sign switch (0) means signed and a missing endian switch means little-endian; -x
    // flips whichever order results, so -x alone gives big-endian.
    format.is_signed = switches.sign >= 0;
    format.big_endian = switches.endian > 0;
    if (switches.swap_bytes) format.big_endian = !format.big_endian;
    return format;
}

void raw_to_int32(const unsigned char* bytes, std::size_t values, const RawFormat& format, int32_t* out) {
    const std::size_t width = format.bits / 8;
    for (std::size_t i = 0; i < values; ++i) out[i] = raw_value(bytes + i * width, format);
}

void raw_to_float(const unsigned char* bytes, std::size_t values, const RawFormat& format, float* out) {
    const std::size_t width = format.bits / 8;
    for (std::size_t i = 0; i < values; ++i)
        out[i] = static_cast<float>(raw_value(bytes + i * width, format)) * (1.0f / 65536.0f);
}

void raw_to_int16(const unsigned char* bytes, std::size_t values, const RawFormat& format, int16_t* out) {
    const std::size_t width = format.bits / 8;
    // The arithmetic shift keeps the top 16 bits, exact for 8- and 16-bit input and truncating
    // wider input.
    for (std::size_t i = 0; i < values; ++i) out[i] = static_cast<int16_t>(raw_value(bytes + i * width, format) >> 16);
}

uint32_t riff_header_channels(const unsigned char* bytes, std::size_t size, bool& more) {
    static const char kRiff[] = "RIFF";
    more = false;
    if (size < 12) {
        // With fewer than 12 bytes, more is asked for only while the bytes seen so far still match
        // RIFF.
        more = std::memcmp(bytes, kRiff, size < 4 ? size : 4) == 0;
        return 0;
    }
    if (std::memcmp(bytes, kRiff, 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return 0;
    uint64_t offset = 12;
    // Forward only, as from a pipe: a `fmt ` chunk behind the samples counts for nothing.
    while (offset + 8 <= size) {
        const unsigned char* header = bytes + offset;
        const uint32_t chunk_size = little_endian(header + 4, 4);
        // A data chunk before fmt ends the search with 0 and no call for more, since the samples
        // follow it.
        if (std::memcmp(header, "data", 4) == 0) return 0;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (chunk_size < 16) return 0;
            if (offset + 8 + 4 > size) break;
            // Channels are the second 16-bit field of the fmt body, 10 bytes from the chunk's
            // start; in the canonical 44-byte header that is bytes 22 and 23.
            return little_endian(header + 8 + 2, 2);
        }
        // Chunks are padded to even lengths, so an odd size skips one byte more; the 64-bit offset
        // keeps a huge size from wrapping.
        offset += 8 + uint64_t{chunk_size} + (chunk_size & 1);
    }
    more = true;
    return 0;
}

const char* mpeg_version_name(uint32_t output_rate) {
    if (output_rate >= 32000) return "MPEG-1";
    if (output_rate >= 16000) return "MPEG-2";
    return "MPEG-2.5";
}

uint32_t parse_sample_rate(const char* text) {
    int points = 0;
    std::size_t length = std::strlen(text);
    // Only digits and at most one point pass, so signs, exponents and spaces give 0; the
    // 12-character cap bounds what strtod reads.
    if (length == 0 || length > 12) return 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '.') {
            ++points;
        } else if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
    }
    if (points > 1) return 0;
    double value = std::strtod(text, nullptr);
    // Values under 1000 are kHz: "44.1" becomes 44100 and "22.05" becomes 22050 after rounding;
    // "1000" stays 1000 Hz and fails the range check.
    if (value < 1000) value *= 1000;
    const long rate = std::lround(value);
    return rate >= kLowestRate && rate <= kHighestRate ? static_cast<uint32_t>(rate) : 0;
}

void sample_form_of(int encoding, SampleKind& kind, uint32_t& bits) {
    static const struct {
        int encoding;
        SampleKind kind;
        uint32_t bits;
    } kForms[] = {
        {SF_FORMAT_PCM_S8, SampleKind::integer, 8},   {SF_FORMAT_PCM_U8, SampleKind::integer, 8},
        {SF_FORMAT_PCM_16, SampleKind::integer, 16},  {SF_FORMAT_PCM_24, SampleKind::integer, 24},
        {SF_FORMAT_PCM_32, SampleKind::integer, 32},  {SF_FORMAT_FLOAT, SampleKind::floating, 32},
        {SF_FORMAT_DOUBLE, SampleKind::floating, 64}, {SF_FORMAT_VORBIS, SampleKind::floating, 32},
        {SF_FORMAT_OPUS, SampleKind::floating, 32},   {SF_FORMAT_DPCM_8, SampleKind::integer, 8},
        {SF_FORMAT_DWVW_24, SampleKind::integer, 24}, {SF_FORMAT_ALAC_20, SampleKind::integer, 24},
        {SF_FORMAT_ALAC_24, SampleKind::integer, 24}, {SF_FORMAT_ALAC_32, SampleKind::integer, 32},
        {SF_FORMAT_MPEG_LAYER_I, SampleKind::floating, 32}, {SF_FORMAT_MPEG_LAYER_II, SampleKind::floating, 32},
        {SF_FORMAT_MPEG_LAYER_III, SampleKind::floating, 32},
    };
    // An encoding absent from the table counts as 16-bit integers.
    kind = SampleKind::integer;
    bits = 16;
    for (const auto& form : kForms) {
        if (form.encoding == encoding) {
            kind = form.kind;
            bits = form.bits;
        }
    }
}

// Beyond this a count cannot be a true length: its 16-bit size would not fit the counter.
constexpr uint64_t kMostProgressValues = (kUnknownSize - 44) / 2 - 1;

uint64_t progress_values(uint64_t frames, uint32_t channels) {
    // Frames are capped at half the limit so doubling for two channels stays within
    // kMostProgressValues, and progress_size_of cannot overflow.
    if (frames == kUnknownFrames || frames > kMostProgressValues / 2) return kUnknownSize;
    return frames * (channels < 2 ? channels : 2);
}

uint64_t progress_size_of(uint64_t values) {
    // For example 1000 frames of 6 channels count as 2000 values, giving 44 + 4000 = 4044 bytes.
    return values > kMostProgressValues ? kUnknownSize : 44 + 2 * values;
}
