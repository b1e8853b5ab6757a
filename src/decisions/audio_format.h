// What the input holds and whether it can be encoded: the record the reading
// stage fills from the audio library (or from the raw switches), the verdict on
// it, how its samples reach the engine, and raw input's own small format.
// Pure: the reading stage hands values here and does what it is told.
#pragma once

#include <cstddef>
#include <cstdint>

// A length that cannot be known: a pipe's header said nothing true, or raw input from a pipe.
constexpr uint64_t kUnknownSize = UINT64_MAX;
constexpr uint64_t kUnknownFrames = UINT64_MAX;

constexpr uint32_t kMostChannels = 8;
constexpr uint32_t kLowestRate = 8000;
constexpr uint32_t kHighestRate = 192000;
constexpr std::size_t kFormatNameCapacity = 63;

enum class SampleKind { integer, floating };

struct AudioInfo {
    bool opened = false;        // the library read a header it knows
    bool seekable = false;      // a file by name; false for a pipe or a device
    bool from_pipe = false;     // a pipe or a FIFO
    bool raw = false;           // headerless samples described by the switches
    uint32_t channels = 0;      // 0: raw input without a header says nothing
    uint32_t sample_rate = 0;
    uint64_t frames = kUnknownFrames;
    uint64_t raw_values = kUnknownSize;  // raw input: the values behind its offset, when it can be measured
    SampleKind kind = SampleKind::integer;
    uint32_t bits = 16;         // an integer source's precision: more than 16 needs more than beEncodeChunk
    int container = 0;          // the library's major format code, 0 for raw input
    bool pipe_readable = true;  // the container can be read forward from a pipe
    int channel_map[kMostChannels] = {};  // the library's position of each channel, 0 where none is known
    char container_name[kFormatNameCapacity + 1] = "";
    char encoding_name[kFormatNameCapacity + 1] = "";
    char library_reason[128] = "";  // why the library could not read it
};

enum class InputVerdict {
    accepted,
    unreadable,         // no format the library knows, or a header it cannot read
    not_from_pipe,      // a format that needs seeking, given on a pipe
    no_channels,
    too_many_channels,
    unsupported_rate,
};

InputVerdict judge_audio_input(const AudioInfo& info);

// Whether the library reads the container forward, as from a pipe, the way it
// reads it by name (measured: WAV, WAVEX, AIFF, AU, W64 and Ogg do; FLAC, RF64
// and CAF do not).
bool container_streams(int container);

// A pipe's header may state a length that is only a marker: 0, 0xFFFFFFFF and
// the values sox and espeak-ng write (0x7FFFF000, 0xFFFFFFFC), or the largest
// count a 64-bit container can hold. Any length of 2 GiB or more read from a
// pipe is taken as such a marker.
uint64_t known_frames(uint64_t stated_frames, uint64_t bytes_per_frame, bool seekable);

// Which engine entry point the samples go through, and in which form they are read.
enum class SamplePath {
    int16,        // beEncodeChunk, read as 16-bit values: exact for sources of up to 16 bits
    int32,        // beEncodeChunkInt32
    floating,     // beEncodeChunkFloat, on the +-32768 scale
    dithered16,   // beEncodeChunk, the wider source brought to 16 bits with TPDF dither
};
SamplePath sample_path_of(const AudioInfo& info, bool engine_has_int32, bool engine_has_float);

// Raw input as the switches describe it.
struct RawFormat {
    uint32_t bits = 16;        // 8, 16, 24 or 32
    bool is_signed = true;     // unsigned applies to 8-bit samples, as LAME reads them
    bool big_endian = false;
    uint64_t offset = 44;      // plain -r keeps its first 44 bytes out; any format switch reads from byte 0
};

struct RawSwitches {
    uint32_t bitwidth = 0;     // --bitwidth: 0 when not given
    int sign = 0;              // --signed 1, --unsigned -1, 0 when neither
    int endian = 0;            // --big-endian 1, --little-endian -1
    bool swap_bytes = false;   // -x
};
RawFormat raw_format_of(const RawSwitches& switches);

// Raw bytes to 32-bit integers at full scale; `values` whole values.
void raw_to_int32(const unsigned char* bytes, std::size_t values, const RawFormat& format, int32_t* out);
// The same to 16-bit values, exact for 16-bit samples and below.
// The same as floats on the +-32768 scale.
void raw_to_float(const unsigned char* bytes, std::size_t values, const RawFormat& format, float* out);
void raw_to_int16(const unsigned char* bytes, std::size_t values, const RawFormat& format, int16_t* out);

// The channel count of a RIFF/WAVE header at the start of raw input, read
// forward: 0 when `bytes` hold no RIFF header or its `fmt ` chunk says nothing;
// `more` is set when the `fmt ` chunk may still follow beyond `size` bytes.
uint32_t riff_header_channels(const unsigned char* bytes, std::size_t size, bool& more);

// The MPEG version's name for an output rate: MPEG-1 from 32 kHz, MPEG-2 from 16 kHz, MPEG-2.5 below.
const char* mpeg_version_name(uint32_t output_rate);

// "-s" with LAME's forms: kHz below 1000 ("44.1", "44.10", "48", "22.05", "8"), Hz from
// 1000 on ("44100"); 0 when the text is no rate of 8 to 192 kHz.
uint32_t parse_sample_rate(const char* text);

// What the library's encoding code says of the samples: float for float, double
// and lossy codecs (decoded as floats), else integers of the precision stored,
// 16 for the codecs that decode to 16 bits (A-law, mu-law, ADPCM, GSM).
void sample_form_of(int encoding, SampleKind& kind, uint32_t& bits);

// The size progress and the estimate count against: the same sound as 16-bit
// PCM of at most two channels behind a 44-byte header, so every width, rate and
// channel count gives the share of the duration read; kUnknownSize when the
// length is unknown. `values` is frames x channels, the channels counted up to two.
uint64_t progress_size_of(uint64_t values);
uint64_t progress_values(uint64_t frames, uint32_t channels);
