// The reading stage on files made here from a few bytes, and the pure pieces of
// the input's decision. Real formats are compared with LAME's own encoder end
// to end; these are the edges.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decisions/audio_format.h"
#include "decisions/sample_layout.h"
#include "stages/audio_reader.h"
#include "support/test_support.h"

namespace {

// Everything the reading stage reported for one file: the header's facts from opening it, the
// verdict on them, and the samples, which are read only when the verdict accepts the file.
struct Read {
    AudioInfo info;
    InputVerdict verdict;
    std::vector<int32_t> samples;
};

// Puts the bytes in an anonymous temporary file and runs it through the stage in order: open,
// judge, read, close. Raw input is read with `raw_channels` channels, not the header's, because a
// raw header's channel count is only reported and does not set the layout. The reader is closed
// before the file it reads from.
Read read_bytes(const std::string& bytes, bool raw = false, RawFormat raw_format = {}, uint32_t raw_channels = 2) {
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // The written bytes must reach the file, not just the stream's buffer, before the reader opens
    // it.
    std::fflush(file);
    AudioReader reader;
    Read read;
    read.info = open_audio_input(file, raw, raw_format, reader);
    read.verdict = judge_audio_input(read.info);
    if (read.verdict == InputVerdict::accepted) {
        const uint32_t channels = raw ? raw_channels : read.info.channels;
        int32_t chunk[64];
        std::size_t frames;
        // Asks for 64 / channels frames so one call never writes past the 64 values of `chunk`.
        // With nine channels that is 7 frames, or 63 values. A return of 0 ends the input.
        while ((frames = read_audio_frames(reader, channels, chunk, 64 / channels)) > 0)
            read.samples.insert(read.samples.end(), chunk, chunk + frames * channels);
    }
    close_audio_input(reader);
    std::fclose(file);
    return read;
}

// A whole `fmt ` chunk that defaults to 16-bit PCM at 44.1 kHz. A case changes only the fields it
// tests.
std::string fmt(uint16_t channels, uint32_t rate = 44100, uint16_t tag = 1, uint16_t bits = 16) {
    return kt::riff_chunk("fmt ", kt::fmt_body(kt::wav_format(tag, channels, rate, bits)));
}

TEST(AudioReader, ReadsWhatTheHeaderSaysAndRefusesWithTheLibrarysReason) {
    const std::string six = kt::counting_samples(6);  // values 0..5
    // `values` is how many values the reading loop collects. For the half frame, six.substr(0, 10)
    // holds five 16-bit values, so two stereo frames, or four values, are read.
    struct Case {
        const char* why;
        std::string file;
        InputVerdict verdict;
        uint32_t channels;
        uint64_t frames;
        std::size_t values;
    } cases[] = {
        {"the canonical file", kt::riff_wave({fmt(2), kt::riff_chunk("data", six)}), InputVerdict::accepted, 2, 3, 6},
        // The library takes a data length never filled in as no samples at all.
        {"a data length of 0: the samples run to the end of the file",
         kt::riff_wave({fmt(2), kt::riff_chunk_stating("data", 0, six)}), InputVerdict::accepted, 2, 3, 6},
        {"stereo data ending in half a frame: the lone value is dropped",
         kt::riff_wave({fmt(2), kt::riff_chunk("data", six.substr(0, 10))}), InputVerdict::accepted, 2, 2, 4},
        {"nine channels", kt::riff_wave({fmt(9), kt::riff_chunk("data", kt::counting_samples(9))}),
         InputVerdict::too_many_channels, 9, 1, 0},
        {"4 kHz, below the lowest MPEG rate", kt::riff_wave({fmt(1, 4000), kt::riff_chunk("data", six)}),
         InputVerdict::unsupported_rate, 1, 6, 0},
        {"no audio at all", "plain text, not a sound", InputVerdict::unreadable, 0, kUnknownFrames, 0},
        {"an empty file", "", InputVerdict::unreadable, 0, kUnknownFrames, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Read read = read_bytes(c.file);
        EXPECT_EQ(read.verdict, c.verdict);
        EXPECT_EQ(read.info.channels, c.channels);
        EXPECT_EQ(read.info.frames, c.frames);
        ASSERT_EQ(read.samples.size(), c.values);
        for (std::size_t i = 0; i < c.values; ++i) {
            // Each 16-bit value arrives in the top half of a 32-bit sample, so value i reads as i
            // << 16. For example, value 5 reads as 0x00050000.
            EXPECT_EQ(read.samples[i], static_cast<int32_t>(i) << 16);
        }
        // A refused input must carry the library's own text, so the message can say why the file
        // was refused.
        if (c.verdict == InputVerdict::unreadable) {
            EXPECT_STRNE(read.info.library_reason, "");
        }
    }
}

// Raw input is read as mono here (raw_channels 1). `channels` checks only that the header's count
// is still reported.
TEST(AudioReader, RawInputKeepsItsHeadersChannelsAndStartsAtByte44OrAt0) {
    const std::string mono_header = kt::wav_file(kt::pcm_format(1), "");
    const std::string samples = kt::counting_samples(8);
    RawFormat described;
    // Any format switch starts raw input at byte 0, so the described format sets its offset that
    // way.
    described.offset = 0;
    struct Case {
        const char* why;
        std::string file;
        RawFormat format;
        uint32_t channels;     // what the header says, 0 for none
        int32_t first;         // the first value read, as 32-bit
    } cases[] = {
        {"a mono RIFF header in the first 44 bytes", mono_header + samples, {}, 1, 0},
        {"a JUNK chunk before fmt: the header read ahead, its bytes past 44 still samples",
         kt::riff_wave({kt::riff_chunk("JUNK", std::string(28, '\0')), fmt(1)}) + samples, {}, 1, 0},
        {"headerless bytes", std::string(44, '\x01') + samples, {}, 0, 0},
        {"any format switch: from byte 0", samples, described, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // For every case, the first value read is 0. The headerless case skips 44 bytes of 0x01,
        // and in the JUNK case byte 44 falls inside the JUNK chunk's zeros.
        const Read read = read_bytes(c.file, true, c.format, 1);
        EXPECT_EQ(read.verdict, InputVerdict::accepted);
        EXPECT_EQ(read.info.channels, c.channels);
        ASSERT_FALSE(read.samples.empty());
        EXPECT_EQ(read.samples[0], c.first);
    }
    // The JUNK case: 8 bytes of chunk header and 28 of JUNK and a 24-byte fmt chunk
    // lie past byte 44 by 24 bytes, which are encoded as sound like the rest.
    const Read junk = read_bytes(kt::riff_wave({kt::riff_chunk("JUNK", std::string(28, '\0')), fmt(1)}) + samples, true,
                                 {}, 1);
    // The RIFF header (12), the JUNK chunk (8 + 28) and the fmt chunk (8 + 16) end at byte 72. So
    // 28 header bytes past 44, plus the 16 sample bytes, are read as (28 + 16) / 2 = 22 mono
    // values.
    EXPECT_EQ(junk.samples.size(), (12 + 36 + 24 - 44 + samples.size()) / 2);
}

// The same four bytes are read under each set of switches. Each value lands at the top of a 32-bit
// sample. For example, little-endian 16-bit reads 0x80 0x01 as 0x0180, which becomes 0x01800000.
TEST(RawFormat, SwitchesSayWidthSignAndByteOrder) {
    const unsigned char bytes[] = {0x80, 0x01, 0x02, 0x03};
    struct Case {
        const char* why;
        RawSwitches switches;
        std::vector<int32_t> values;
    } cases[] = {
        {"plain -r: 16-bit little-endian from byte 44", {}, {0x01800000, 0x03020000}},
        {"--big-endian", {0, 0, 1, false}, {static_cast<int32_t>(0x80010000), 0x02030000}},
        {"-x swaps little-endian into big", {0, 0, 0, true}, {static_cast<int32_t>(0x80010000), 0x02030000}},
        {"--big-endian -x is little-endian again", {0, 0, 1, true}, {0x01800000, 0x03020000}},
        {"--bitwidth 8, signed by default", {8, 0, 0, false},
         {static_cast<int32_t>(0x80000000), 0x01000000, 0x02000000, 0x03000000}},
        {"--bitwidth 8 --unsigned: 0x80 is silence", {8, -1, 0, false},
         {0, static_cast<int32_t>(0x81000000), static_cast<int32_t>(0x82000000), static_cast<int32_t>(0x83000000)}},
        {"--bitwidth 32", {32, 0, 0, false}, {0x03020180}},
        {"--bitwidth 24 --big-endian", {24, 0, 1, false}, {static_cast<int32_t>(0x80010200)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const RawFormat format = raw_format_of(c.switches);
        // The switches are bit width, sign, endianness and byte swap, in that order. Any one of
        // them moves the start from byte 44 to byte 0.
        const bool described = c.switches.bitwidth || c.switches.sign || c.switches.endian || c.switches.swap_bytes;
        EXPECT_EQ(format.offset, described ? 0u : 44u);
        std::vector<int32_t> out(c.values.size());
        // Converts as many values as the case expects, so the four bytes give two 16-bit values,
        // four 8-bit ones, or one 24-bit or 32-bit value.
        raw_to_int32(bytes, out.size(), format, out.data());
        EXPECT_EQ(out, c.values);
    }
}

// Short numbers are read as kilohertz and long ones as hertz. Both "192" and "192000" give 192000,
// while "200" and "7.9" give no rate.
TEST(SampleRateText, TakesLamesKilohertzFormsAndHertz) {
    const struct {
        const char* text;
        uint32_t rate;
    } cases[] = {
        {"44.1", 44100}, {"44.10", 44100}, {"48", 48000}, {"22.05", 22050}, {"8", 8000}, {"11.025", 11025},
        {"44100", 44100}, {"192000", 192000}, {"192", 192000},
        // Beyond what the encoder takes, or no number: no rate.
        {"7.9", 0}, {"200", 0}, {"", 0}, {"44.1k", 0}, {"4.4.1", 0}, {"-44", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_sample_rate(c.text), c.rate) << c.text;
}

// Each marker is a byte count divided by the frame size passed second. On a pipe such a stated
// count means the length is unknown. For a file opened by name, the third argument keeps the count
// as measured.
TEST(KnownFrames, MarkersOnAPipeCountAsUnknown) {
    EXPECT_EQ(known_frames(0, 4, false), kUnknownFrames) << "0 on a pipe";
    EXPECT_EQ(known_frames(0xFFFFFFFFu / 4, 4, false), kUnknownFrames) << "0xFFFFFFFF";
    EXPECT_EQ(known_frames(0x7FFFF000u / 4, 4, false), kUnknownFrames) << "sox's 0x7FFFF000";
    EXPECT_EQ(known_frames(0xFFFFFFFCu / 2, 2, false), kUnknownFrames) << "espeak-ng's 0xFFFFFFFC";
    EXPECT_EQ(known_frames(INT64_MAX, 4, false), kUnknownFrames) << "a 64-bit container's largest count";
    EXPECT_EQ(known_frames(44100, 4, false), 44100u) << "a true length on a pipe";
    EXPECT_EQ(known_frames(0x7FFFF000u / 4, 4, true), 0x7FFFF000u / 4) << "a file by name is measured";
}

TEST(ProgressSize, AStatedLengthTooLargeForTheCounterCountsAsUnknown) {
    // A header may state any 63-bit count; doubled twice it would wrap the
    // counter and show a tiny size for an endless input.
    EXPECT_EQ(progress_size_of(progress_values(44100, 2)), 44u + 4 * 44100);
    EXPECT_EQ(progress_size_of(progress_values(INT64_MAX, 2)), kUnknownSize);
    EXPECT_EQ(progress_size_of(progress_values(INT64_MAX, 1)), kUnknownSize);
    EXPECT_EQ(progress_size_of(progress_values(kUnknownFrames, 2)), kUnknownSize);
}

// Without a mask, the indices follow the order front left, front right, centre, LFE, surround
// left, surround right.
TEST(StereoMix, SixChannelsWithoutAMaskTakeTheUsualOrderAndCannotClip) {
    const StereoMix mix = stereo_mix_of(6, nullptr);
    EXPECT_FALSE(mix.from_channel_map);
    EXPECT_EQ(mix.left[3], 0.0) << "LFE left out";
    EXPECT_EQ(mix.right[3], 0.0);
    EXPECT_EQ(mix.right[0], 0.0) << "front left to the left only";
    EXPECT_NEAR(mix.left[2] / mix.left[0], 0.7071, 1e-4) << "centre at -3 dB";
    EXPECT_NEAR(mix.left[4] / mix.left[0], 0.7071, 1e-4) << "surround at -3 dB";
    double left = 0;
    for (double share : mix.left) left += share;
    // If every channel is at full scale, the left output equals the sum of the left shares, so a
    // sum of at most 1 means the mix cannot clip.
    EXPECT_LE(left, 1.0 + 1e-12) << "full scale on every channel stays within full scale";

    // The file's own layout: here its centre comes first.
    const int layout[] = {SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT,
                          SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    // With the centre first, index 1 is the front left. It stays out of the right output and gets
    // a larger left share than the centre's.
    const StereoMix mapped = stereo_mix_of(6, layout);
    EXPECT_TRUE(mapped.from_channel_map);
    EXPECT_EQ(mapped.right[1], 0.0);
    EXPECT_GT(mapped.left[1], mapped.left[0]);
}

TEST(Dither, SameInputSameOutputWithinOneStepAndOnlyBeyondFullScaleCounts) {
    std::vector<int32_t> wide;
    // Each value is an integer step scaled by 65536 plus a varying fraction, so dithering to 16
    // bits has real fractions to round.
    for (int i = -3000; i < 3000; ++i) wide.push_back(i * 65536 + (i * 7919) % 65536);
    std::vector<int16_t> first(wide.size()), second(wide.size());
    // Two fresh states must give the same output, which shows the dither seed is fixed rather than
    // random.
    DitherState a, b;
    dither_to_int16(wide.data(), wide.size(), first.data(), a);
    dither_to_int16(wide.data(), wide.size(), second.data(), b);
    EXPECT_EQ(first, second) << "a fixed seed";
    for (std::size_t i = 0; i < wide.size(); ++i) EXPECT_LE(std::abs(first[i] - wide[i] / 65536.0), 1.5);
    EXPECT_EQ(a.clipped, 0u);

    // These floats are at 16-bit scale. Only ±40000 lie beyond full scale and count as clipped;
    // 32767.9 and -32768.0 are within it.
    const float beyond[] = {40000.0f, -40000.0f, 32767.9f, -32768.0f};
    int16_t narrow[4];
    DitherState state;
    dither_to_int16(beyond, 4, narrow, state);
    EXPECT_EQ(state.clipped, 2u);
    EXPECT_EQ(narrow[0], 32767);
    EXPECT_EQ(narrow[1], -32768);
}

}  // namespace

TEST(SamplePath, EachSourceTakesTheNarrowestCallThatHoldsItsValues) {
    struct Case {
        SampleKind kind;
        uint32_t bits;
        bool engine_int32, engine_float;
        SamplePath path;
        const char* why;
    } cases[] = {
        {SampleKind::integer, 16, true, true, SamplePath::int16, "16 bits fit the 16-bit call: no widening at all"},
        {SampleKind::integer, 8, true, true, SamplePath::int16, "nor do 8"},
        {SampleKind::integer, 24, true, true, SamplePath::int32, "24 bits need the 32-bit call"},
        {SampleKind::integer, 24, false, false, SamplePath::dithered16, "an engine of six entry points: dither"},
        {SampleKind::floating, 32, true, true, SamplePath::floating, "floats keep their level"},
        {SampleKind::floating, 32, true, false, SamplePath::dithered16, "no float call: dither"},
    };
    // Only the kind and bit depth are set. The path then depends on those and on which entry
    // points the engine offers.
    for (const Case& c : cases) {
        AudioInfo info;
        info.kind = c.kind;
        info.bits = c.bits;
        EXPECT_EQ(sample_path_of(info, c.engine_int32, c.engine_float), c.path) << c.why;
    }
}
