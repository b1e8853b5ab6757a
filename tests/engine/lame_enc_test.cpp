// Our lame_enc.dll called directly, loaded by path as the program loads it:
// its exports, its version record, how it opens, feeds, flushes and closes a
// stream, the LAME tag it writes, and the bytes it makes compared with LAME's
// own command-line encoder.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../../lame_enc/lame_enc_codes.h"
#include "engine_interface/engine_api.h"
#include "support/test_support.h"

namespace {

const EngineApi& engine() {
    static EngineApi api = [] {
        EngineApi bound{};
        void* library = dlopen(KOVEX_REAL_ENGINE, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // Every test would call through null pointers: stop here, saying why.
            std::fprintf(stderr, "cannot load %s: %s\n", KOVEX_REAL_ENGINE, dlerror());
            std::abort();
        }
        bound.init_stream = reinterpret_cast<decltype(bound.init_stream)>(dlsym(library, "beInitStream"));
        bound.encode_chunk = reinterpret_cast<decltype(bound.encode_chunk)>(dlsym(library, "beEncodeChunk"));
        bound.deinit_stream = reinterpret_cast<decltype(bound.deinit_stream)>(dlsym(library, "beDeinitStream"));
        bound.close_stream = reinterpret_cast<decltype(bound.close_stream)>(dlsym(library, "beCloseStream"));
        bound.version = reinterpret_cast<decltype(bound.version)>(dlsym(library, "beVersion"));
        bound.write_vbr_header = reinterpret_cast<decltype(bound.write_vbr_header)>(dlsym(library, "beWriteVBRHeader"));
        bound.encode_chunk_int32 =
            reinterpret_cast<decltype(bound.encode_chunk_int32)>(dlsym(library, "beEncodeChunkInt32"));
        bound.encode_chunk_float =
            reinterpret_cast<decltype(bound.encode_chunk_float)>(dlsym(library, "beEncodeChunkFloat"));
        return bound;
    }();
    return api;
}

struct Stream {
    EngineResult result = 0;
    uint32_t samples_per_chunk = 0;
    uint32_t output_buffer_size = 0;
    EngineStream handle = 0;
};

Stream open_stream(EngineConfig config) {
    Stream stream;
    stream.result = engine().init_stream(&config, &stream.samples_per_chunk,
                                         &stream.output_buffer_size, &stream.handle);
    return stream;
}

struct EncodeOutcome {
    EngineResult failed = 0;    // first non-zero stream result
    EngineResult vbr_header = 0;
    uint32_t samples_per_chunk = 0;
};

// The samples as the program hands them over: 16-bit samples, a source of
// more than 16 bits as 32-bit integers at full scale, a float source on the
// 16-bit scale.
enum class SampleKind { int16, int32, float32 };

EngineResult encode_samples(EngineStream handle, SampleKind kind, uint32_t count, const void* samples,
                            uint8_t* output, uint32_t* bytes) {
    switch (kind) {
    case SampleKind::int16:
        return engine().encode_chunk(handle, count, static_cast<const int16_t*>(samples), output, bytes);
    case SampleKind::int32:
        return engine().encode_chunk_int32(handle, count, static_cast<const int32_t*>(samples), output, bytes);
    case SampleKind::float32:
        return engine().encode_chunk_float(handle, count, static_cast<const float*>(samples), output, bytes);
    }
    return kLameEncNullArgument;
}

// Puts up to `wanted` values (whole frames) into a buffer of 4-byte cells, each
// kind packed as its type; returns how many, 0 at the end.
using SampleReader = std::function<uint32_t(uint32_t wanted, std::vector<int32_t>& into)>;

// Drives the engine the way the program does: chunks of samples-per-chunk,
// every output written, flush, close, then (unless told not to) the VBR header
// into the closed file. `counts`, if given, are the chunks' sample counts
// instead, taken in turn; 0 is a full chunk. `config` gets what the engine writes back.
EncodeOutcome drive_engine(EngineConfig& config, SampleKind kind, const SampleReader& read, const std::string& mp3,
                           bool write_header, const std::vector<uint32_t>& counts) {
    EncodeOutcome outcome;
    Stream stream;
    stream.result = engine().init_stream(&config, &stream.samples_per_chunk, &stream.output_buffer_size,
                                         &stream.handle);
    if (stream.result != 0) {
        outcome.failed = stream.result;
        return outcome;
    }
    outcome.samples_per_chunk = stream.samples_per_chunk;
    std::FILE* out = std::fopen(mp3.c_str(), "wb+");
    std::vector<int32_t> samples(stream.samples_per_chunk);
    std::vector<uint8_t> encoded(stream.output_buffer_size);
    uint32_t bytes = 0;
    for (size_t chunk = 0;; ++chunk) {
        uint32_t wanted = counts.empty() ? 0 : counts[chunk % counts.size()];
        uint32_t got = read(wanted == 0 ? stream.samples_per_chunk : wanted, samples);
        if (got == 0) break;
        outcome.failed = encode_samples(stream.handle, kind, got, samples.data(), encoded.data(), &bytes);
        if (outcome.failed != 0) break;
        std::fwrite(encoded.data(), 1, bytes, out);
    }
    if (outcome.failed == 0) {
        outcome.failed = engine().deinit_stream(stream.handle, encoded.data(), &bytes);
        if (outcome.failed == 0) std::fwrite(encoded.data(), 1, bytes, out);
    }
    engine().close_stream(stream.handle);
    std::fclose(out);
    if (outcome.failed == 0 && write_header) outcome.vbr_header = engine().write_vbr_header(mp3.c_str());
    return outcome;
}

// 16-bit samples from byte 44 on, as the program reads a canonical WAV.
EncodeOutcome encode_file(EngineConfig config, const std::string& wav, const std::string& mp3,
                          bool write_header = true, const std::vector<uint32_t>& counts = {}) {
    std::FILE* in = std::fopen(wav.c_str(), "rb");
    std::fseek(in, 44, SEEK_SET);
    EncodeOutcome outcome = drive_engine(
        config, SampleKind::int16,
        [in](uint32_t wanted, std::vector<int32_t>& into) {
            return static_cast<uint32_t>(std::fread(into.data(), 2, wanted, in));
        },
        mp3, write_header, counts);
    std::fclose(in);
    return outcome;
}

// Any sound file, read with libsndfile as the program reads it: 32-bit
// integers, floats scaled to the 16-bit scale, or (to show what precision is
// worth) 16-bit samples.
EncodeOutcome encode_sound_file(EngineConfig& config, const std::string& input, SampleKind kind,
                                const std::string& mp3, const std::vector<uint32_t>& counts = {}) {
    SF_INFO info{};
    SNDFILE* file = sf_open(input.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile cannot read " << input << ": " << sf_strerror(nullptr);
        EncodeOutcome refused;
        refused.failed = kLameEncNullArgument;
        return refused;
    }
    const int channels = info.channels;
    EncodeOutcome outcome = drive_engine(
        config, kind,
        [file, kind, channels](uint32_t wanted, std::vector<int32_t>& into) {
            const sf_count_t frames = wanted / channels;
            sf_count_t got = 0;
            if (kind == SampleKind::int16) got = sf_readf_short(file, reinterpret_cast<short*>(into.data()), frames);
            if (kind == SampleKind::int32) got = sf_readf_int(file, into.data(), frames);
            if (kind == SampleKind::float32) {
                float* values = reinterpret_cast<float*>(into.data());
                got = sf_readf_float(file, values, frames);
                for (sf_count_t i = 0; i < got * channels; ++i) values[i] *= 32768.0f;
            }
            return static_cast<uint32_t>(got > 0 ? got * channels : 0);
        },
        mp3, true, counts);
    sf_close(file);
    return outcome;
}

std::string tag_name(const std::string& mp3) {
    // The tag sits after the first frame's side information; look in its first bytes.
    std::string head = mp3.substr(0, 64);
    for (const char* name : {"Info", "Xing"})
        if (head.find(name) != std::string::npos) return name;
    return "";
}

TEST(EngineExports, TheSixEntryPointsAndTheTwoWideSampleCalls) {
    std::string command = std::string("nm -D --defined-only ") + KOVEX_REAL_ENGINE;
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[128], kind[8], name[256];
        if (std::sscanf(line, "%127s %7s %255s", address, kind, name) == 3) names.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    std::set<std::string> expected{"beInitStream",       "beEncodeChunk",      "beDeinitStream",
                                   "beCloseStream",      "beVersion",          "beWriteVBRHeader",
                                   "beEncodeChunkInt32", "beEncodeChunkFloat"};
    EXPECT_EQ(names, expected);
}

TEST(EngineVersionRecord, OwnVersionAndLibmp3lamesVersion) {
    EngineVersion version;
    std::memset(&version, 0, sizeof version);
    engine().version(&version);
    EXPECT_EQ(version.library_major, 1);
    EXPECT_EQ(version.library_minor, 32);
    EXPECT_EQ(version.engine_major, 3);  // Debian's libmp3lame 3.100
    EXPECT_EQ(version.engine_minor, 100);
    EXPECT_GE(version.release_day, 1);
    EXPECT_LE(version.release_day, 31);
    EXPECT_GE(version.release_month, 1);
    EXPECT_LE(version.release_month, 12);
    EXPECT_GE(version.release_year, 2024);
}

struct InitCase {
    const char* why;
    std::function<void(EngineConfig&)> change;
    EngineResult expected;
};

TEST(EngineInitStream, EachFaultHasItsOwnCodeAndAdjustableValuesOpen) {
    const InitCase cases[] = {
        {"the defaults open", [](EngineConfig&) {}, kLameEncOk},
        {"another record form", [](EngineConfig& c) { c.config_kind = 255; }, kLameEncBadConfigKind},
        {"a later layout", [](EngineConfig& c) { c.struct_version = 2; }, kLameEncBadConfigVersion},
        {"a record one byte short", [](EngineConfig& c) { c.struct_size = 330; }, kLameEncBadConfigSize},
        // libmp3lame aborts the process on an average above the maximum.
        {"average above maximum",
         [](EngineConfig& c) { c.abr = 1; c.bitrate = 160; c.max_bitrate = 128; }, kLameEncAbrRange},
        {"average equal to maximum",
         [](EngineConfig& c) { c.abr = 1; c.bitrate = 128; c.max_bitrate = 128; }, kLameEncOk},
        {"average without maximum",
         [](EngineConfig& c) { c.abr = 1; c.bitrate = 320; }, kLameEncOk},
        // With VBR on the flag is no average request, and VBR copes with min above max.
        {"abr flag under VBR",
         [](EngineConfig& c) { c.vbr_flag = 1; c.abr = 1; c.bitrate = 256; c.max_bitrate = 64; }, kLameEncOk},
        {"no MP3 sample rate", [](EngineConfig& c) { c.output_rate = 12345; }, kLameEncSettingsRefused},
        {"input rate above any signed int", [](EngineConfig& c) { c.input_rate = 0xFFFFFFFF; },
         kLameEncSettingsRefused},
        {"an input rate of 1 Hz, which would be resampled at great cost", [](EngineConfig& c) { c.input_rate = 1; },
         kLameEncSettingsRefused},
        // Every rate from telephone speech to high-resolution recordings opens, and nothing beyond.
        {"just below 8 kHz", [](EngineConfig& c) { c.input_rate = 7999; c.output_rate = 0; }, kLameEncSettingsRefused},
        {"8 kHz, the lowest", [](EngineConfig& c) { c.input_rate = 8000; c.output_rate = 0; }, kLameEncOk},
        {"a rate of no standard, resampled", [](EngineConfig& c) { c.input_rate = 37800; c.output_rate = 0; },
         kLameEncOk},
        {"192 kHz, the highest", [](EngineConfig& c) { c.input_rate = 192000; c.output_rate = 0; }, kLameEncOk},
        {"just above 192 kHz", [](EngineConfig& c) { c.input_rate = 192001; c.output_rate = 0; },
         kLameEncSettingsRefused},
        {"an input rate of 0", [](EngineConfig& c) { c.input_rate = 0; c.output_rate = 0; }, kLameEncSettingsRefused},
        {"an output rate MP3 lacks, though the input has it", [](EngineConfig& c) { c.input_rate = c.output_rate = 96000; },
         kLameEncSettingsRefused},
        // An ABR preset keeps the record's VBR bounds; crossed, libmp3lame would abort on the first frame.
        {"ABR preset with the VBR minimum above the maximum",
         [](EngineConfig& c) { c.vbr_flag = 1; c.vbr_method = 1; c.bitrate = 56; c.max_bitrate = 32; c.preset = 12; },
         kLameEncAbrRange},
        {"unknown channel mode", [](EngineConfig& c) { c.mode = 4; }, kLameEncSettingsRefused},
        {"VBR quality beyond 9", [](EngineConfig& c) { c.vbr_flag = 1; c.vbr_quality = 10; },
         kLameEncSettingsRefused},
        {"unknown VBR method", [](EngineConfig& c) { c.vbr_flag = 1; c.vbr_method = 9; },
         kLameEncSettingsRefused},
        {"emphasis code 4", [](EngineConfig& c) { c.emphasis = 4; }, kLameEncSettingsRefused},
        // MPEG-2 has no 320 kbps: libmp3lame picks its nearest rate.
        {"bitrate the output rate lacks", [](EngineConfig& c) { c.output_rate = 22050; c.bitrate = 320; },
         kLameEncOk},
    };
    for (const InitCase& test : cases) {
        SCOPED_TRACE(test.why);
        EngineConfig config = kt::default_record();
        test.change(config);
        Stream stream = open_stream(config);
        EXPECT_EQ(stream.result, test.expected);
        if (stream.result == 0) {
            EXPECT_EQ(engine().close_stream(stream.handle), kLameEncOk);
        }
    }
}

TEST(EngineInitStream, NullPointersAreRefused) {
    EngineConfig config = kt::default_record();
    uint32_t chunk = 0, size = 0;
    EngineStream handle = 0;
    EXPECT_EQ(engine().init_stream(nullptr, &chunk, &size, &handle), kLameEncNullArgument);
    EXPECT_EQ(engine().init_stream(&config, nullptr, &size, &handle), kLameEncNullArgument);
    EXPECT_EQ(engine().init_stream(&config, &chunk, nullptr, &handle), kLameEncNullArgument);
    EXPECT_EQ(engine().init_stream(&config, &chunk, &size, nullptr), kLameEncNullArgument);
}

struct ChunkCase {
    const char* why;
    int32_t mode;
    uint32_t input_rate;
    uint32_t output_rate;
    uint32_t samples_per_chunk;
};

// A chunk is 32 MP3 frames at the output rate, counted in input samples: the
// program prints one progress line per chunk, and 32 frames keep the lines
// live yet cheap (README, Performance).
TEST(EngineInitStream, ChunkIsThirtyTwoFramesAndBufferFitsTheWorstCase) {
    const ChunkCase cases[] = {
        {"MPEG-1 stereo: 32 frames of 1152 pairs", 1, 44100, 44100, 32 * 1152 * 2},
        {"mono takes one value per sample", 3, 44100, 44100, 32 * 1152},
        {"MPEG-2 frames hold 576 samples, and half the rate out takes twice as many in", 1, 44100, 22050,
         32 * 576 * 2 * 2},
        {"up-sampling: six times the rate out takes a sixth as many in", 0, 8000, 48000, 32 * 1152 / 6 * 2},
        {"down to MPEG-2.5 at a sixth of the rate: the largest chunk there is", 0, 48000, 8000, 32 * 576 * 6 * 2},
        // 36864 x 44100 / 48000 = 33868.8: a chunk never holds less than its frames.
        {"a rate ratio that leaves a fraction is rounded up", 0, 44100, 48000, 33869 * 2},
        {"192 kHz down to 48 kHz: four times the samples in", 1, 192000, 48000, 32 * 1152 * 4 * 2},
        {"192 kHz down to 8 kHz: the largest chunk there is", 1, 192000, 8000, 32 * 576 * 24 * 2},
    };
    for (const ChunkCase& test : cases) {
        SCOPED_TRACE(test.why);
        EngineConfig config = kt::default_record();
        config.mode = test.mode;
        config.input_rate = test.input_rate;
        config.output_rate = test.output_rate;
        Stream stream = open_stream(config);
        ASSERT_EQ(stream.result, 0u);
        EXPECT_EQ(stream.samples_per_chunk, test.samples_per_chunk);
        double worst = 1.25 * stream.samples_per_chunk * test.output_rate / test.input_rate + 7200;
        EXPECT_GE(stream.output_buffer_size, worst);
        EXPECT_GE(stream.output_buffer_size, 16384u + 128u * 1024u);  // libmp3lame's own maximum
        // Counted at the output rate: a down-sampling stream's buffer does not grow with its input.
        EXPECT_LE(stream.output_buffer_size, std::max(worst + 8, 16384.0 + 128 * 1024));
        engine().close_stream(stream.handle);
    }
}

TEST(EngineInitStream, AFullTableIsRefusedAndClosingFreesASlot) {
    std::vector<EngineStream> open;
    Stream stream;
    // Far more than any table the engine keeps; stop at the first refusal.
    while (open.size() < 1000 && (stream = open_stream(kt::default_record())).result == 0)
        open.push_back(stream.handle);
    EXPECT_EQ(stream.result, kLameEncNoFreeStream);
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(engine().close_stream(open.back()), kLameEncOk);
    open.pop_back();
    stream = open_stream(kt::default_record());
    EXPECT_EQ(stream.result, kLameEncOk);
    if (stream.result == 0) open.push_back(stream.handle);
    for (EngineStream handle : open) EXPECT_EQ(engine().close_stream(handle), kLameEncOk);
}

struct BitsCase {
    const char* why;
    std::function<void(EngineConfig&)> change;
    std::function<bool(const kt::FrameHeader&)> holds;
};

// Every audio frame (the first is the tag) carries what the record asked for.
TEST(EngineInitStream, RecordFieldsReachEveryFrame) {
    const BitsCase cases[] = {
        {"defaults: joint stereo 192 kbps, original, nothing else",
         [](EngineConfig&) {},
         [](const kt::FrameHeader& h) {
             return h.channel_mode == 1 && h.bitrate_kbps == 192 && h.original && !h.copyright &&
                    !h.private_bit && !h.crc && h.emphasis == 0 && h.sample_rate == 44100;
         }},
        {"stereo", [](EngineConfig& c) { c.mode = 0; }, [](const kt::FrameHeader& h) { return h.channel_mode == 0; }},
        {"dual channel", [](EngineConfig& c) { c.mode = 2; },
         [](const kt::FrameHeader& h) { return h.channel_mode == 2; }},
        {"mono", [](EngineConfig& c) { c.mode = 3; }, [](const kt::FrameHeader& h) { return h.channel_mode == 3; }},
        {"private bit", [](EngineConfig& c) { c.private_flag = 1; },
         [](const kt::FrameHeader& h) { return h.private_bit && !h.copyright; }},
        {"CRC", [](EngineConfig& c) { c.crc_flag = 1; }, [](const kt::FrameHeader& h) { return h.crc; }},
        {"copyright, not original",
         [](EngineConfig& c) { c.copyright_flag = 1; c.original_flag = 0; },
         [](const kt::FrameHeader& h) { return h.copyright && !h.original; }},
        {"emphasis 50/15 ms", [](EngineConfig& c) { c.emphasis = 1; },
         [](const kt::FrameHeader& h) { return h.emphasis == 1; }},
        {"MPEG-2 has no 320 kbps: its highest, 160",
         [](EngineConfig& c) { c.output_rate = 22050; c.bitrate = 320; },
         [](const kt::FrameHeader& h) { return h.version_id == 2 && h.sample_rate == 22050 && h.bitrate_kbps == 160; }},
    };
    kt::ScratchDir dir;
    kt::write_file(dir.file("in.wav"), kt::wav_file({}, kt::music_samples(22050, 2, 44100)));
    for (const BitsCase& test : cases) {
        SCOPED_TRACE(test.why);
        EngineConfig config = kt::default_record();
        test.change(config);
        ASSERT_EQ(encode_file(config, dir.file("in.wav"), dir.file("out.mp3")).failed, 0u);
        std::vector<kt::FrameHeader> frames = kt::mp3_frames(kt::read_file(dir.file("out.mp3")));
        ASSERT_GT(frames.size(), 10u);
        for (size_t i = 1; i < frames.size(); ++i) ASSERT_TRUE(test.holds(frames[i])) << "frame " << i;
    }
}

// With the reservoir off no frame borrows from earlier ones: main_data_begin,
// the first 9 bits of the side information, is 0 everywhere.
TEST(EngineInitStream, ReservoirOffMeansNoBackPointers) {
    kt::ScratchDir dir;
    kt::write_file(dir.file("in.wav"), kt::wav_file({}, kt::music_samples(44100, 2, 44100)));
    for (uint32_t off : {0u, 1u}) {
        SCOPED_TRACE(off);
        EngineConfig config = kt::default_record();
        config.no_reservoir_flag = off;
        ASSERT_EQ(encode_file(config, dir.file("in.wav"), dir.file("out.mp3")).failed, 0u);
        std::string bytes = kt::read_file(dir.file("out.mp3"));
        int borrowing = 0;
        for (const kt::FrameHeader& h : kt::mp3_frames(bytes)) {
            unsigned begin = (static_cast<uint8_t>(bytes[h.offset + 4]) << 1) |
                             (static_cast<uint8_t>(bytes[h.offset + 5]) >> 7);
            borrowing += begin != 0;
        }
        if (off != 0) {
            EXPECT_EQ(borrowing, 0);
        } else {
            EXPECT_GT(borrowing, 0);  // so the check above can see a reservoir at all
        }
    }
}

// Average bitrate with a maximum close to the average, on upsampled noise:
// libmp3lame could find no frame size within the maximum and aborted the process.
TEST(EngineStreamCalls, AverageBitrateSurvivesAMaximumNearTheAverage) {
    for (uint32_t maximum : {32u, 40u}) {
        SCOPED_TRACE(maximum);
        EngineConfig config = kt::default_record();
        config.input_rate = 16000;
        config.output_rate = 44100;
        config.mode = 0;
        config.abr = 1;
        config.bitrate = 32;
        config.max_bitrate = maximum;
        Stream stream = open_stream(config);
        ASSERT_EQ(stream.result, 0u);
        std::vector<int16_t> noise(stream.samples_per_chunk);
        uint32_t state = 2654435761u + 1;
        for (int16_t& value : noise) {
            state = state * 1664525u + 1013904223u;
            value = static_cast<int16_t>(state >> 16);
        }
        std::vector<uint8_t> encoded(stream.output_buffer_size);
        uint32_t bytes = 0;
        EXPECT_EQ(engine().encode_chunk(stream.handle, stream.samples_per_chunk, noise.data(), encoded.data(), &bytes), 0u);
        EXPECT_EQ(engine().deinit_stream(stream.handle, encoded.data(), &bytes), 0u);
        engine().close_stream(stream.handle);
    }
}

TEST(EngineStreamCalls, UnknownAndClosedHandlesAreRefused) {
    std::vector<int16_t> samples(4608);
    std::vector<uint8_t> out(200000);
    uint32_t bytes = 0;
    Stream first = open_stream(kt::default_record());
    ASSERT_EQ(first.result, 0u);
    ASSERT_EQ(engine().close_stream(first.handle), kLameEncOk);
    // The next stream reuses the freed slot; the old handle must still be dead.
    Stream second = open_stream(kt::default_record());
    ASSERT_EQ(second.result, 0u);
    EXPECT_NE(second.handle, first.handle);
    for (EngineStream handle : {first.handle, 0u, 12345u, 0xFFFFFFFFu, second.handle + 1}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(engine().encode_chunk(handle, 2, samples.data(), out.data(), &bytes), kLameEncBadHandle);
        EXPECT_EQ(engine().deinit_stream(handle, out.data(), &bytes), kLameEncBadHandle);
        EXPECT_EQ(engine().close_stream(handle), kLameEncBadHandle);
    }
    EXPECT_EQ(engine().close_stream(second.handle), kLameEncOk);
    EXPECT_EQ(engine().close_stream(second.handle), kLameEncBadHandle);
}

TEST(EngineStreamCalls, CountsOutsideOneToChunkAreRefused) {
    Stream stream = open_stream(kt::default_record());
    ASSERT_EQ(stream.result, 0u);
    std::vector<int16_t> samples(stream.samples_per_chunk + 1);
    std::vector<uint8_t> out(stream.output_buffer_size);
    uint32_t bytes = 0;
    EngineStream h = stream.handle;
    EXPECT_EQ(engine().encode_chunk(h, 0, samples.data(), out.data(), &bytes), kLameEncBadCount);
    EXPECT_EQ(engine().encode_chunk(h, stream.samples_per_chunk + 1, samples.data(), out.data(), &bytes),
              kLameEncBadCount);
    EXPECT_EQ(engine().encode_chunk(h, 2, nullptr, out.data(), &bytes), kLameEncNullArgument);
    EXPECT_EQ(engine().encode_chunk(h, 2, samples.data(), nullptr, &bytes), kLameEncNullArgument);
    EXPECT_EQ(engine().encode_chunk(h, 2, samples.data(), out.data(), nullptr), kLameEncNullArgument);
    EXPECT_EQ(engine().encode_chunk(h, stream.samples_per_chunk, samples.data(), out.data(), &bytes), kLameEncOk);
    EXPECT_EQ(engine().encode_chunk(h, 1, samples.data(), out.data(), &bytes), kLameEncOk);
    EXPECT_EQ(engine().deinit_stream(h, nullptr, &bytes), kLameEncNullArgument);
    EXPECT_EQ(engine().deinit_stream(h, out.data(), &bytes), kLameEncOk);
    // A flushed stream takes no more samples and no second flush.
    EXPECT_EQ(engine().encode_chunk(h, 2, samples.data(), out.data(), &bytes), kLameEncStreamFlushed);
    EXPECT_EQ(engine().deinit_stream(h, out.data(), &bytes), kLameEncStreamFlushed);
    EXPECT_EQ(engine().close_stream(h), kLameEncOk);
}

struct PeerCase {
    const char* why;
    std::function<void(EngineConfig&)> change;
    uint16_t channels;
    const char* lame_switches;
    const char* tag;
};

// A few seconds of music through our engine and through `lame`: the same bytes,
// and a decoded length equal to the input's.
TEST(EnginePeer, SameBytesAsLameCommandLine) {
    const PeerCase cases[] = {
        {"the program's defaults", [](EngineConfig&) {}, 2, "-b 192 -m j", "Info"},
        {"VBR quality 2 from 32 to 256 kbps",
         [](EngineConfig& c) { c.vbr_flag = 1; c.vbr_quality = 2; c.bitrate = 32; c.max_bitrate = 256; }, 2,
         "-V 2 -b 32 -B 256 -m j", "Xing"},
        {"mono, through the one-channel call", [](EngineConfig& c) { c.mode = 3; }, 1, "-b 192 -m m", "Info"},
        // Its last frame is mid/side, so the final tag's mode extension differs
        // from the reserved frame's; the tag must be written all the same.
        {"average bitrate", [](EngineConfig& c) { c.abr = 1; c.bitrate = 128; }, 2, "--abr 128 -m j", "Xing"},
    };
    kt::ScratchDir dir;
    for (const PeerCase& test : cases) {
        SCOPED_TRACE(test.why);
        const uint32_t frames = 44100 * 4 + 777;  // no whole number of MP3 frames
        std::string wav = dir.file("in.wav");
        kt::write_file(wav, kt::wav_file({1, test.channels, 44100, 16},
                                         kt::music_samples(frames, test.channels, 44100)));
        EngineConfig config = kt::default_record();
        test.change(config);
        EncodeOutcome outcome = encode_file(config, wav, dir.file("ours.mp3"));
        ASSERT_EQ(outcome.failed, 0u);
        EXPECT_EQ(outcome.vbr_header, kLameEncOk);
        std::string command = std::string("lame --quiet --noreplaygain ") + test.lame_switches + " " + wav +
                              " " + dir.file("lame.mp3");
        ASSERT_EQ(kt::shell(command), 0);
        std::string ours = kt::read_file(dir.file("ours.mp3"));
        std::string theirs = kt::read_file(dir.file("lame.mp3"));
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(ours == theirs) << "bytes differ";
        EXPECT_EQ(tag_name(ours), test.tag);
        kt::DecodedAudio decoded = kt::decode_mp3(dir.file("ours.mp3"));
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.channels, test.channels);
        EXPECT_EQ(decoded.samples.size(), static_cast<size_t>(frames) * test.channels);
    }
}

struct CutCase {
    const char* why;
    int32_t mode;
    uint16_t channels;
    const char* lame_switches;
    std::vector<uint32_t> counts;  // the chunks' sample counts in turn; 0 is a full chunk
};

// The program hands over full chunks, but the engine takes any count up to a
// chunk, and libmp3lame's bytes must not depend on where the calls cut the
// samples: the same bytes as `lame` however they come.
TEST(EnginePeer, SameBytesHoweverTheSamplesAreCut) {
    const CutCase cases[] = {
        {"one MP3 frame of samples per call", 1, 2, "-b 192 -m j", {2304}},
        {"counts that split frames, a lone pair, and one above two frames", 1, 2, "-b 192 -m j", {1000, 2, 4610}},
        {"a full chunk and a small one in turn", 1, 2, "-b 192 -m j", {0, 6}},
        {"mono, through the one-channel call, in odd counts", 3, 1, "-b 192 -m m", {999, 1, 0}},
    };
    kt::ScratchDir dir;
    for (const CutCase& test : cases) {
        SCOPED_TRACE(test.why);
        std::string wav = dir.file("in.wav");
        kt::write_file(wav, kt::wav_file({1, test.channels, 44100, 16},
                                         kt::music_samples(44100 * 4 + 777, test.channels, 44100)));
        EngineConfig config = kt::default_record();
        config.mode = test.mode;
        ASSERT_EQ(encode_file(config, wav, dir.file("ours.mp3"), true, test.counts).failed, 0u);
        ASSERT_EQ(kt::shell(std::string("lame --quiet --noreplaygain ") + test.lame_switches + " " + wav + " " +
                            dir.file("lame.mp3")),
                  0);
        EXPECT_TRUE(kt::read_file(dir.file("ours.mp3")) == kt::read_file(dir.file("lame.mp3"))) << "bytes differ";
    }
}

TEST(EngineStreamCalls, OddLastValueIsPaddedNotLost) {
    kt::ScratchDir dir;
    const uint32_t frames = 44100;
    // One value more than whole stereo frames: its partner is missing.
    std::string data = kt::music_samples(frames + 1, 2, 44100).substr(0, (frames * 2 + 1) * 2);
    kt::write_file(dir.file("in.wav"), kt::wav_file({}, data));
    EncodeOutcome outcome = encode_file(kt::default_record(), dir.file("in.wav"), dir.file("out.mp3"));
    ASSERT_EQ(outcome.failed, 0u);
    kt::DecodedAudio decoded = kt::decode_mp3(dir.file("out.mp3"));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.samples.size(), (frames + 1) * 2u);
}

std::string file_or_missing(const std::string& path) {
    return kt::file_exists(path) ? kt::read_file(path) : "(missing)";
}

struct HeaderCase {
    const char* why;
    std::string name;
    EngineResult expected;
};

// The tag kept is the one of the most recently flushed stream: it goes only
// into a file whose first frame is that stream's reserved frame.
TEST(EngineVbrHeader, WritesOnlyIntoTheMatchingReservedFrame) {
    kt::ScratchDir dir;
    kt::write_file(dir.file("in.wav"), kt::wav_file({}, kt::music_samples(44100, 2, 44100)));
    EngineConfig at128 = kt::default_record();
    at128.bitrate = 128;
    ASSERT_EQ(encode_file(at128, dir.file("in.wav"), dir.file("other.mp3")).vbr_header, kLameEncOk);
    ASSERT_EQ(encode_file(kt::default_record(), dir.file("in.wav"), dir.file("out.mp3"), false).failed, 0u);
    std::string untagged = kt::read_file(dir.file("out.mp3"));
    std::vector<kt::FrameHeader> frames = kt::mp3_frames(untagged);
    ASSERT_GT(frames.size(), 2u);
    kt::write_file(dir.file("short.mp3"), untagged.substr(0, frames[0].length - 1));
    kt::write_file(dir.file("tiny.mp3"), untagged.substr(0, 3));
    mkdir(dir.file("folder.mp3").c_str(), 0700);

    const HeaderCase cases[] = {
        {"another stream's file: its header is a 128 kbps frame", dir.file("other.mp3"), kLameEncHeaderMismatch},
        {"no such file", dir.file("missing.mp3"), kLameEncFileOpen},
        {"a folder", dir.file("folder.mp3"), kLameEncFileOpen},
        {"the right header, but the frame cut short", dir.file("short.mp3"), kLameEncFileTooShort},
        {"less than a header", dir.file("tiny.mp3"), kLameEncFileTooShort},
    };
    for (const HeaderCase& test : cases) {
        SCOPED_TRACE(test.why);
        std::string before = file_or_missing(test.name);
        EXPECT_EQ(engine().write_vbr_header(test.name.c_str()), test.expected);
        EXPECT_EQ(file_or_missing(test.name), before);
    }
    EXPECT_EQ(engine().write_vbr_header(nullptr), kLameEncNullArgument);

    // The stream's own file: the first frame becomes the tag, nothing else changes.
    ASSERT_EQ(engine().write_vbr_header(dir.file("out.mp3").c_str()), kLameEncOk);
    std::string tagged = kt::read_file(dir.file("out.mp3"));
    ASSERT_EQ(tagged.size(), untagged.size());
    EXPECT_EQ(tagged.substr(frames[0].length), untagged.substr(frames[0].length));
    EXPECT_EQ(tagged.substr(0, 2), untagged.substr(0, 2));
    EXPECT_EQ(tag_name(tagged), "Info");
    EXPECT_EQ(untagged.substr(4, frames[0].length - 4), std::string(frames[0].length - 4, '\0'));
}

// 32 kbps at 48 kHz makes 96-byte frames, too small for a LAME tag: libmp3lame
// reserves no frame, and the tag of an earlier stream must not be written.
TEST(EngineVbrHeader, NoTagAtLowBitrateLeavesEveryFileAlone) {
    kt::ScratchDir dir;
    kt::write_file(dir.file("in.wav"), kt::wav_file({1, 2, 48000, 16}, kt::music_samples(48000, 2, 48000)));
    EngineConfig tagged = kt::default_record();
    tagged.input_rate = tagged.output_rate = 48000;
    ASSERT_EQ(encode_file(tagged, dir.file("in.wav"), dir.file("tagged.mp3")).vbr_header, kLameEncOk);
    EngineConfig low = tagged;
    low.bitrate = 32;
    ASSERT_EQ(encode_file(low, dir.file("in.wav"), dir.file("low.mp3"), false).failed, 0u);
    for (const char* name : {"low.mp3", "tagged.mp3"}) {
        SCOPED_TRACE(name);
        std::string before = kt::read_file(dir.file(name));
        EXPECT_EQ(engine().write_vbr_header(dir.file(name).c_str()), kLameEncNoTag);
        EXPECT_EQ(kt::read_file(dir.file(name)), before);
    }
    EXPECT_EQ(tag_name(kt::read_file(dir.file("low.mp3"))), "");
}

// Whatever libmp3lame has to say, and whatever goes wrong, the engine is silent.
TEST(EngineOutput, PrintsNothing) {
    kt::ScratchDir dir;
    kt::write_file(dir.file("in.wav"), kt::wav_file({}, kt::music_samples(20000, 2, 44100)));
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = dup(1);
    int saved_err = dup(2);
    int sink = open(dir.file("printed.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(sink, 1);
    dup2(sink, 2);
    EngineConfig refused = kt::default_record();
    refused.output_rate = 12345;
    EngineConfig resampled = kt::default_record();
    resampled.output_rate = 8000;
    resampled.bitrate = 320;
    EngineConfig dual = kt::default_record();
    dual.mode = 2;
    dual.crc_flag = dual.no_reservoir_flag = dual.strict_iso_flag = 1;
    EncodeOutcome results[] = {
        encode_file(refused, dir.file("in.wav"), dir.file("a.mp3")),
        encode_file(resampled, dir.file("in.wav"), dir.file("b.mp3")),
        encode_file(dual, dir.file("in.wav"), dir.file("c.mp3")),
    };
    engine().write_vbr_header(dir.file("missing.mp3").c_str());
    engine().close_stream(0);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    close(sink);
    EXPECT_EQ(results[0].failed, kLameEncSettingsRefused);
    EXPECT_EQ(results[1].failed, 0u);
    EXPECT_EQ(results[2].failed, 0u);
    EXPECT_EQ(kt::read_file(dir.file("printed.txt")), "");
}

// The engine's settings and `lame`'s switches for the same encoding.
struct Setting {
    const char* lame_switches;
    std::function<void(EngineConfig&)> change;
};

const Setting kCbr192{"-b 192 -m j", [](EngineConfig&) {}};
// The program's -V2: VBR from 32 to 256 kbps.
const Setting kVbr2{"-V 2 -b 32 -B 256 -m j", [](EngineConfig& c) {
                        c.vbr_flag = 1;
                        c.vbr_quality = 2;
                        c.bitrate = 32;
                        c.max_bitrate = 256;
                    }};
// `lame -V 2` with no bounds: a VBR minimum of 0 and no maximum leave libmp3lame's
// own, which at MPEG-2 and 2.5 rates lie below 32 kbps.
const Setting kVbr2LibraryBounds{"-V 2", [](EngineConfig& c) {
                                     c.vbr_flag = 1;
                                     c.vbr_quality = 2;
                                     c.bitrate = 0;
                                     c.max_bitrate = 0;
                                 }};
const Setting kMono96{"-b 96 -m m", [](EngineConfig& c) {
                          c.mode = 3;
                          c.bitrate = 96;
                      }};

// A sound file made from our own music: `frames` frames of 16-bit WAV at `rate`,
// turned into `name` by `command` ("{in}" and "{out}" stand for the two files).
std::string make_sound_file(const kt::ScratchDir& dir, uint32_t rate, uint16_t channels, const std::string& command,
                            const std::string& name, uint32_t frames = 0) {
    if (frames == 0) frames = rate * 2 + 777;  // no whole number of MP3 frames
    kt::write_file(dir.file("music.wav"),
                   kt::wav_file({1, channels, rate, 16}, kt::music_samples(frames, channels, rate)));
    std::string text = command;
    for (const auto& [mark, file] : {std::pair<std::string, std::string>{"{in}", dir.file("music.wav")},
                                     std::pair<std::string, std::string>{"{out}", dir.file(name)}}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), file);
    }
    EXPECT_EQ(kt::shell(text + " 2>/dev/null"), 0) << text;
    return dir.file(name);
}

std::string lame_bytes(const kt::ScratchDir& dir, const Setting& setting, const std::string& input, bool from_stdin) {
    std::string command = std::string("lame --quiet --noreplaygain ") + setting.lame_switches + " " +
                          (from_stdin ? "- " + dir.file("lame.mp3") + " < " + input
                                      : input + " " + dir.file("lame.mp3"));
    EXPECT_EQ(kt::shell(command), 0) << command;
    return kt::read_file(dir.file("lame.mp3"));
}

struct SourceCase {
    const char* why;
    uint32_t rate;
    uint16_t channels;
    const char* command;  // makes the file from 16-bit music
    const char* name;
    const Setting& setting;
    uint32_t output_rate;  // 0: libmp3lame chooses, as `lame` does
};

// Makes the case's file, encodes it through the engine and through `lame`
// (reading the file by name or from standard input), and compares the bytes.
void compare_with_lame(const SourceCase& test, SampleKind kind, bool lame_from_stdin) {
    kt::ScratchDir dir;
    std::string input = make_sound_file(dir, test.rate, test.channels, test.command, test.name);
    EngineConfig config = kt::default_record();
    config.input_rate = test.rate;
    config.output_rate = test.output_rate;
    test.setting.change(config);
    EncodeOutcome outcome = encode_sound_file(config, input, kind, dir.file("ours.mp3"));
    ASSERT_EQ(outcome.failed, 0u);
    EXPECT_EQ(outcome.vbr_header, kLameEncOk);
    std::string ours = kt::read_file(dir.file("ours.mp3"));
    std::string theirs = lame_bytes(dir, test.setting, input, lame_from_stdin);
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs) << "bytes differ";
}

// Every integer source read as 32-bit integers (as libsndfile gives them) and
// handed over through beEncodeChunkInt32 gives `lame`'s bytes, LAME tag included.
TEST(EngineWideSamples, IntegerSourcesGiveLamesBytes) {
    const SourceCase cases[] = {
        // The 24-bit low byte is real (a gain applied at 24 bits): cut to 16 bits it would not match.
        {"24-bit PCM WAV", 44100, 2, "sox -D {in} -b 24 {out} vol 0.8", "s24.wav", kCbr192, 44100},
        {"8-bit unsigned WAV", 44100, 2, "sox -D {in} -b 8 -e unsigned {out}", "u8.wav", kVbr2, 44100},
        {"32-bit integer WAV, mono", 44100, 1, "sox -D {in} -b 32 {out} vol 0.8", "s32.wav", kMono96, 44100},
        {"A-law", 44100, 2, "sox -D {in} -e a-law {out}", "alaw.wav", kCbr192, 44100},
        {"mu-law, mono", 44100, 1, "sox -D {in} -e u-law {out}", "ulaw.wav", kMono96, 44100},
        {"IMA ADPCM", 44100, 2, "sox -D {in} -e ima-adpcm {out}", "ima.wav", kVbr2, 44100},
        // Its last block is padded: libsndfile decodes more frames than the music had, as `lame` does.
        {"MS ADPCM", 44100, 2, "sox -D {in} -e ms-adpcm {out}", "msadpcm.wav", kCbr192, 44100},
        {"RF64", 44100, 2, "ffmpeg -loglevel error -i {in} -af volume=0.8 -c:a pcm_s24le -rf64 always {out}",
         "rf64.wav", kCbr192, 44100},
        {"W64", 44100, 2, "sox -D {in} -b 24 {out} vol 0.8", "s24.w64", kVbr2LibraryBounds, 44100},
        {"AIFF, mono", 44100, 1, "sox -D {in} -b 24 {out} vol 0.8", "s24.aiff", kMono96, 44100},
        {"FLAC", 44100, 2, "sox -D {in} -b 24 {out} vol 0.8", "s24.flac", kCbr192, 44100},
        // Rates: libmp3lame picks the output rate and the bitrate the output's MPEG version has.
        {"8 kHz: MPEG-2.5, 192 kbps becomes 64", 8000, 2, "sox -D {in} -b 24 {out} vol 0.8", "r8.wav", kCbr192, 0},
        {"16 kHz: MPEG-2, 192 kbps becomes 160", 16000, 2, "sox -D {in} -b 24 {out} vol 0.8", "r16.wav", kCbr192, 0},
        {"22.05 kHz, VBR with libmp3lame's MPEG-2 bounds", 22050, 2, "sox -D {in} -b 24 {out} vol 0.8", "r22.wav",
         kVbr2LibraryBounds, 0},
        {"22.05 kHz, the program's VBR bounds", 22050, 2, "sox -D {in} -b 24 {out} vol 0.8", "r22.wav", kVbr2, 0},
        {"32 kHz, mono", 32000, 1, "sox -D {in} -b 24 {out} vol 0.8", "r32.wav", kMono96, 32000},
        {"48 kHz", 48000, 2, "sox -D {in} -b 24 {out} vol 0.8", "r48.wav", kVbr2, 48000},
        {"88.2 kHz becomes 48 kHz", 88200, 2, "sox -D {in} -b 24 {out} vol 0.8", "r88.wav", kCbr192, 0},
        {"96 kHz becomes 48 kHz, mono", 96000, 1, "sox -D {in} -b 24 {out} vol 0.8", "r96.wav", kMono96, 0},
        {"192 kHz becomes 48 kHz", 192000, 2, "sox -D {in} -b 24 {out} vol 0.8", "r192.wav", kCbr192, 0},
    };
    for (const SourceCase& test : cases) {
        SCOPED_TRACE(test.why);
        compare_with_lame(test, SampleKind::int32, false);
    }
}

// The point of the wider call: a 24-bit source cut to 16 bits is another sound.
TEST(EngineWideSamples, SixteenBitsOfA24BitSourceAreNotLamesBytes) {
    kt::ScratchDir dir;
    std::string input = make_sound_file(dir, 44100, 2, "sox -D {in} -b 24 {out} vol 0.8", "s24.wav");
    EngineConfig config = kt::default_record();
    ASSERT_EQ(encode_sound_file(config, input, SampleKind::int16, dir.file("ours.mp3")).failed, 0u);
    EXPECT_FALSE(kt::read_file(dir.file("ours.mp3")) == lame_bytes(dir, kCbr192, input, false));
}

// `lame` raises a float file's peak to full scale when it reads it by name,
// but not from standard input; the engine keeps the level, so its bytes are
// those of `lame` reading the file from standard input.
TEST(EngineWideSamples, FloatSourcesGiveLamesBytesFromStandardInput) {
    const SourceCase cases[] = {
        {"32-bit float", 44100, 2, "sox -D {in} -e floating-point -b 32 {out} vol 0.7", "f32.wav", kCbr192, 44100},
        {"32-bit float, mono", 44100, 1, "sox -D {in} -e floating-point -b 32 {out} vol 0.7", "f32m.wav", kMono96,
         44100},
        {"32-bit float at 96 kHz becomes 48 kHz", 96000, 2, "sox -D {in} -e floating-point -b 32 {out} vol 0.7",
         "f96.wav", kVbr2, 0},
    };
    for (const SourceCase& test : cases) {
        SCOPED_TRACE(test.why);
        compare_with_lame(test, SampleKind::float32, true);
    }
}

// Ogg Vorbis decodes to floats. `lame` reads no Ogg from standard input and
// raises its peak to full scale by name (+4 dB on this music; measured: SNR
// 8.7 dB against ours as is, 31 dB once the level is matched), so its fair
// peer is `lame` reading the decoded floats as a float WAV from standard input.
TEST(EngineWideSamples, OggVorbisGivesLamesBytesForItsDecodedFloats) {
    kt::ScratchDir dir;
    const std::string ogg = make_sound_file(dir, 44100, 2, "sox -D {in} -C 5 {out}", "in.ogg");
    SF_INFO info{};
    SNDFILE* in = sf_open(ogg.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
    SF_INFO float_info{};
    float_info.samplerate = info.samplerate;
    float_info.channels = info.channels;
    float_info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::string decoded = dir.file("decoded.wav");
    SNDFILE* out = sf_open(decoded.c_str(), SFM_WRITE, &float_info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    std::vector<float> buffer(4096 * static_cast<std::size_t>(info.channels));
    for (sf_count_t got; (got = sf_readf_float(in, buffer.data(), 4096)) > 0;) sf_writef_float(out, buffer.data(), got);
    sf_close(out);
    sf_close(in);

    EngineConfig config = kt::default_record();
    kCbr192.change(config);
    ASSERT_EQ(encode_sound_file(config, ogg, SampleKind::float32, dir.file("ours.mp3")).failed, 0u);
    EXPECT_TRUE(kt::read_file(dir.file("ours.mp3")) == lame_bytes(dir, kCbr192, decoded, true)) << "bytes differ";
}

// `lame` reads no 64-bit float from standard input ("Only 8, 16, 24 and 32 bit
// input files supported"): the same sound as 32-bit floats stands in for it.
TEST(EngineWideSamples, DoubleSourceGivesTheBytesOfItsFloats) {
    kt::ScratchDir dir;
    std::string f32 = make_sound_file(dir, 44100, 2, "sox -D {in} -e floating-point -b 32 {out} vol 0.7", "f32.wav");
    ASSERT_EQ(kt::shell("sox -D " + f32 + " -e floating-point -b 64 " + dir.file("f64.wav")), 0);
    EngineConfig config = kt::default_record();
    kVbr2.change(config);
    ASSERT_EQ(encode_sound_file(config, dir.file("f64.wav"), SampleKind::float32, dir.file("ours.mp3")).failed, 0u);
    EXPECT_TRUE(kt::read_file(dir.file("ours.mp3")) == lame_bytes(dir, kVbr2, f32, true)) << "bytes differ";
}

// A float WAV of our music with its peak at 1.6 times full scale, and the same
// clipped at full scale. `lame` clips what it reads from standard input; the engine takes
// values beyond full scale as they are, so only the clipped file matches it.
TEST(EngineWideSamples, FloatsBeyondFullScaleReachTheEncoderUnclipped) {
    kt::ScratchDir dir;
    const uint32_t frames = 44100 * 2;
    std::string music = kt::music_samples(frames, 2, 44100);
    std::vector<int16_t> values(music.size() / 2);
    std::memcpy(values.data(), music.data(), values.size() * 2);
    int peak = 1;
    for (int16_t value : values) peak = std::max(peak, std::abs(static_cast<int>(value)));
    std::string loud, clipped;
    for (int16_t value : values) {
        float over = 1.6f * value / peak;
        float clip = std::max(-1.0f, std::min(1.0f, over));
        loud.append(reinterpret_cast<const char*>(&over), 4);
        clipped.append(reinterpret_cast<const char*>(&clip), 4);
    }
    kt::write_file(dir.file("loud.wav"), kt::wav_file({3, 2, 44100, 32}, loud));
    kt::write_file(dir.file("clipped.wav"), kt::wav_file({3, 2, 44100, 32}, clipped));
    std::string lame_loud = lame_bytes(dir, kCbr192, dir.file("loud.wav"), true);
    EngineConfig config = kt::default_record();
    ASSERT_EQ(encode_sound_file(config, dir.file("loud.wav"), SampleKind::float32, dir.file("loud.mp3")).failed, 0u);
    config = kt::default_record();
    ASSERT_EQ(encode_sound_file(config, dir.file("clipped.wav"), SampleKind::float32, dir.file("clipped.mp3")).failed,
              0u);
    EXPECT_TRUE(kt::read_file(dir.file("clipped.mp3")) == lame_loud) << "lame no longer clips at full scale";
    EXPECT_FALSE(kt::read_file(dir.file("loud.mp3")) == lame_loud) << "the engine clipped";
}

struct WideCutCase {
    const char* why;
    SampleKind kind;
    uint16_t channels;
    const char* command;
    const Setting& setting;
    std::vector<uint32_t> counts;  // the chunks' sample counts in turn; 0 is a full chunk
};

// Where the calls cut the samples changes no byte, whatever their kind.
TEST(EngineWideSamples, SameBytesHoweverTheSamplesAreCut) {
    const char* k24 = "sox -D {in} -b 24 {out} vol 0.8";
    const char* kFloat = "sox -D {in} -e floating-point -b 32 {out} vol 0.7";
    const WideCutCase cases[] = {
        {"32-bit integers, counts that split frames, a lone pair, and one above two frames", SampleKind::int32, 2,
         k24, kCbr192, {1000, 2, 4610}},
        {"32-bit integers, mono, in odd counts", SampleKind::int32, 1, k24, kMono96, {999, 1, 0}},
        {"floats, a full chunk and a small one in turn", SampleKind::float32, 2, kFloat, kCbr192, {0, 6}},
        {"floats, mono, in odd counts", SampleKind::float32, 1, kFloat, kMono96, {999, 1, 0}},
    };
    kt::ScratchDir dir;
    for (const WideCutCase& test : cases) {
        SCOPED_TRACE(test.why);
        std::string input = make_sound_file(dir, 44100, test.channels, test.command, "cut.wav");
        EngineConfig config = kt::default_record();
        test.setting.change(config);
        ASSERT_EQ(encode_sound_file(config, input, test.kind, dir.file("ours.mp3"), test.counts).failed, 0u);
        bool from_stdin = test.kind == SampleKind::float32;
        EXPECT_TRUE(kt::read_file(dir.file("ours.mp3")) == lame_bytes(dir, test.setting, input, from_stdin))
            << "bytes differ";
    }
}

// A last value without its partner is paired with silence, as in beEncodeChunk.
TEST(EngineWideSamples, OddLastValueIsPaddedNotLost) {
    const uint32_t frames = 20000;  // within one chunk
    std::string music = kt::music_samples(frames + 1, 2, 44100);
    std::vector<int32_t> integers;
    std::vector<float> floats;
    for (size_t i = 0; i + 1 < music.size(); i += 2) {
        int16_t value = static_cast<int16_t>(static_cast<uint8_t>(music[i]) | static_cast<uint8_t>(music[i + 1]) << 8);
        integers.push_back(value * 65536);
        floats.push_back(value);
    }
    kt::ScratchDir dir;
    for (SampleKind kind : {SampleKind::int32, SampleKind::float32}) {
        SCOPED_TRACE(kind == SampleKind::int32 ? "32-bit integers" : "floats");
        Stream stream = open_stream(kt::default_record());
        ASSERT_EQ(stream.result, 0u);
        std::vector<uint8_t> encoded(stream.output_buffer_size);
        std::string mp3;
        uint32_t bytes = 0;
        const void* samples = kind == SampleKind::int32 ? static_cast<const void*>(integers.data()) : floats.data();
        // One value more than whole stereo frames, in one call.
        ASSERT_EQ(encode_samples(stream.handle, kind, frames * 2 + 1, samples, encoded.data(), &bytes), 0u);
        mp3.append(reinterpret_cast<const char*>(encoded.data()), bytes);
        ASSERT_EQ(engine().deinit_stream(stream.handle, encoded.data(), &bytes), 0u);
        mp3.append(reinterpret_cast<const char*>(encoded.data()), bytes);
        engine().close_stream(stream.handle);
        kt::write_file(dir.file("out.mp3"), mp3);
        ASSERT_EQ(engine().write_vbr_header(dir.file("out.mp3").c_str()), kLameEncOk);
        kt::DecodedAudio decoded = kt::decode_mp3(dir.file("out.mp3"));
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.samples.size(), (frames + 1) * 2u);
    }
}

TEST(EngineWideSamples, HandlesCountsAndNullsAreCheckedAsForSixteenBits) {
    Stream stream = open_stream(kt::default_record());
    ASSERT_EQ(stream.result, 0u);
    std::vector<int32_t> samples(stream.samples_per_chunk + 1);
    std::vector<uint8_t> out(stream.output_buffer_size);
    uint32_t bytes = 0;
    for (SampleKind kind : {SampleKind::int32, SampleKind::float32}) {
        SCOPED_TRACE(kind == SampleKind::int32 ? "32-bit integers" : "floats");
        EXPECT_EQ(encode_samples(stream.handle + 1, kind, 2, samples.data(), out.data(), &bytes), kLameEncBadHandle);
        EXPECT_EQ(encode_samples(stream.handle, kind, 0, samples.data(), out.data(), &bytes), kLameEncBadCount);
        EXPECT_EQ(encode_samples(stream.handle, kind, stream.samples_per_chunk + 1, samples.data(), out.data(), &bytes),
                  kLameEncBadCount);
        EXPECT_EQ(encode_samples(stream.handle, kind, 2, nullptr, out.data(), &bytes), kLameEncNullArgument);
        EXPECT_EQ(encode_samples(stream.handle, kind, 2, samples.data(), out.data(), nullptr), kLameEncNullArgument);
        EXPECT_EQ(encode_samples(stream.handle, kind, stream.samples_per_chunk, samples.data(), out.data(), &bytes),
                  kLameEncOk);
    }
    ASSERT_EQ(engine().deinit_stream(stream.handle, out.data(), &bytes), 0u);
    EXPECT_EQ(encode_samples(stream.handle, SampleKind::int32, 2, samples.data(), out.data(), &bytes),
              kLameEncStreamFlushed);
    EXPECT_EQ(encode_samples(stream.handle, SampleKind::float32, 2, samples.data(), out.data(), &bytes),
              kLameEncStreamFlushed);
    EXPECT_EQ(engine().close_stream(stream.handle), kLameEncOk);
}

struct WriteBackCase {
    const char* why;
    uint32_t input_rate;
    uint32_t output_rate;  // asked; 0 lets libmp3lame choose
    uint32_t bitrate;
    bool vbr;
    uint32_t used_rate;
    uint32_t used_bitrate;
};

// beInitStream writes into the caller's record the output rate and the CBR
// bitrate libmp3lame really uses, the ones the frames then carry.
TEST(EngineInitStream, WritesBackTheRateAndBitrateInUse) {
    const WriteBackCase cases[] = {
        {"what was asked, and is", 44100, 44100, 192, false, 44100, 192},
        {"MPEG-2 has no 192 kbps: 160", 22050, 0, 192, false, 22050, 160},
        {"MPEG-2.5 at 8 kHz: 64 kbps", 8000, 0, 192, false, 8000, 64},
        {"96 kHz becomes 48 kHz", 96000, 0, 192, false, 48000, 192},
        {"192 kHz becomes 48 kHz", 192000, 0, 320, false, 48000, 320},
        {"a low bitrate lets libmp3lame pick a lower rate", 44100, 0, 32, false, 16000, 32},
        {"a rate asked for stands, and its MPEG version's bitrate follows", 44100, 22050, 320, false, 22050, 160},
        {"VBR: the rate is written, the bitrate (the minimum) is left", 96000, 0, 32, true, 48000, 32},
    };
    kt::ScratchDir dir;
    for (const WriteBackCase& test : cases) {
        SCOPED_TRACE(test.why);
        EngineConfig config = kt::default_record();
        config.input_rate = test.input_rate;
        config.output_rate = test.output_rate;
        config.bitrate = test.bitrate;
        if (test.vbr) {
            config.vbr_flag = 1;
            config.max_bitrate = 256;
        }
        std::string wav = dir.file("in.wav");
        kt::write_file(wav, kt::wav_file({1, 2, test.input_rate, 16},
                                         kt::music_samples(test.input_rate / 2, 2, test.input_rate)));
        EncodeOutcome outcome = encode_sound_file(config, wav, SampleKind::int32, dir.file("out.mp3"));
        ASSERT_EQ(outcome.failed, 0u);
        EXPECT_EQ(config.output_rate, test.used_rate);
        EXPECT_EQ(config.bitrate, test.used_bitrate);
        std::vector<kt::FrameHeader> frames = kt::mp3_frames(kt::read_file(dir.file("out.mp3")));
        ASSERT_GT(frames.size(), 2u);
        EXPECT_EQ(static_cast<uint32_t>(frames[1].sample_rate), test.used_rate);
        if (!test.vbr) {
            EXPECT_EQ(static_cast<uint32_t>(frames[1].bitrate_kbps), test.used_bitrate);
        }
    }
    // A refused record is left as it was.
    EngineConfig refused = kt::default_record();
    refused.input_rate = 7999;
    const EngineConfig before = refused;
    uint32_t chunk = 0, size = 0;
    EngineStream handle = 0;
    EXPECT_EQ(engine().init_stream(&refused, &chunk, &size, &handle), kLameEncSettingsRefused);
    EXPECT_EQ(std::memcmp(&refused, &before, sizeof before), 0);
}

}  // namespace
