// The settings as a whole run applies them: from real argument vectors and real
// WAV headers to the record the engine receives, to the refusals of headers the
// program cannot encode, and to the frame headers of the MP3 the real engine writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine_interface/engine_api.h"
#include "support/test_support.h"

namespace {

using kt::Engine;
using kt::ProgramFolder;
using kt::RunOptions;
using kt::RunResult;
using kt::WavFormat;

constexpr int kFailure = 255;  // -1 as the system reports it

// True when text finishes with tail. The size test comes first so that text.size() - tail.size()
// cannot wrap around when tail is the longer string. An empty tail always matches.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Copies sizeof config bytes starting at the struct's address. The result is exactly one record
// long and includes whatever its padding bytes hold, so it can be compared byte for byte with the
// record file the engine writes.
std::string bytes_of(const EngineConfig& config) {
    return std::string(reinterpret_cast<const char*>(&config), sizeof config);
}

// A short tone; the fake engine does not look at it, the real one needs sound.
std::string wav(uint16_t channels, uint32_t rate, uint32_t frames = 4410) {
    // Only the channel count and the rate differ from WavFormat's defaults. The samples are made
    // at the same rate and channel count, so the header and the data agree. For example, the
    // default 4410 frames at 44100 Hz give a tenth of a second of tone.
    WavFormat format;
    format.channels = channels;
    format.sample_rate = rate;
    return kt::wav_file(format, kt::music_samples(frames, channels, rate));
}

// A default WavFormat with one channel, used as the fmt chunk body when a test builds a RIFF file
// chunk by chunk instead of calling kt::wav_file.
WavFormat mono_format() {
    WavFormat format;
    format.channels = 1;
    return format;
}

// What the header probe and the argument count contribute is seen only in a real run:
// each case states how the received record differs from the defaults.
TEST(SettingsEndToEnd, TheEngineReceivesTheResolvedRecord) {
    // Each case pairs a command line and the input bytes with a function that edits the default
    // record into the expected one. Any field the function leaves alone must arrive exactly as
    // kt::default_record has it.
    struct Case {
        const char* why;
        std::vector<std::string> args;
        std::string input;  // the bytes of the file named in.wav or in.raw
        // The function edits a copy of the default record in place. Because it is a plain function
        // pointer, the lambdas in the table must capture nothing.
        void (*expect)(EngineConfig&);
    } cases[] = {
        {"a one-channel file as the only argument stays Mono, at the mono default", {"in.wav"}, wav(1, 44100),
         [](EngineConfig& c) {
             c.mode = kEngineModeMono;
             c.bitrate = 96;
             // With a single file name, the output name is derived by the program and the settings
             // are reset. The mode still follows the header's one channel, which also brings the
             // mono bitrate of 96.
             c.vbr_quality = 0;
         }},
        {"the header's 48000 survives the single-argument reset", {"in.wav"}, wav(2, 48000),
         [](EngineConfig& c) {
             c.input_rate = 48000;
             // The output rate follows the input's 48000 with no resampling switch. The header
             // probe's rate is not overwritten by the one-argument reset.
             c.output_rate = 48000;
             c.vbr_quality = 0;
         }},
        {"the header's 32000 with two names", {"in.wav", "out.mp3"}, wav(2, 32000),
         [](EngineConfig& c) {
             c.input_rate = 32000;
             c.output_rate = 32000;
         }},
        {"-b and 128 as two arguments", {"-b", "128", "in.wav", "out.mp3"}, wav(2, 44100),
         [](EngineConfig& c) { c.bitrate = 128; }},
        {"--resample and 22.05 as two arguments on a 48 kHz file: a resample is no raw input, 48000 declared",
         {"--resample", "22.05", "in.wav", "out.mp3"}, wav(2, 48000),
         [](EngineConfig& c) {
             c.input_rate = 48000;
             // The record keeps the header's 48000 as the input rate. Only the output rate becomes
             // the requested 22.05 kHz, written as 22050.
             c.output_rate = 22050;
         }},
        {"--resample22050 in one argument the same", {"--resample22050", "in.wav", "out.mp3"}, wav(2, 48000),
         [](EngineConfig& c) {
             c.input_rate = 48000;
             c.output_rate = 22050;
         }},
        {"-V2: the VBR pair and quality 2, no VBR header", {"-V2", "in.wav", "out.mp3"}, wav(2, 44100),
         [](EngineConfig& c) {
             c.bitrate = 32;
             c.max_bitrate = 256;
             c.vbr_flag = 1;
             c.vbr_quality = 2;
         }},
        {"-vbr: maximum 320, the VBR header, and the floor of 80", {"-vbr", "in.wav", "out.mp3"}, wav(2, 44100),
         [](EngineConfig& c) {
             // Compared with -V2, -vbr gives a higher floor (80 instead of 32) and a higher
             // ceiling (320 instead of 256). It is the only case here that sets vbr_header_flag.
             c.bitrate = 80;
             c.max_bitrate = 320;
             c.vbr_flag = 1;
             c.vbr_header_flag = 1;
             c.vbr_quality = 0;
         }},
        {"-b32 on a one-channel 32 kHz file: the mono down-sampling row", {"-b32", "in.wav", "out.mp3"},
         wav(1, 32000),
         [](EngineConfig& c) {
             c.mode = kEngineModeMono;
             c.bitrate = 32;
             c.input_rate = 32000;
             // The input stays at the header's 32000 while the output drops to 22050. At -b32 with
             // one channel, a 32 kHz source is encoded at the lower rate, which is the "row" the
             // case names.
             c.output_rate = 22050;
         }},
        {"-private is an unknown switch: neither CRC nor private, and no second argument", {"in.wav", "-private"},
         wav(2, 44100), [](EngineConfig& c) { c.vbr_quality = 0; }},
        {"raw input without a RIFF header: -s gives the rate, the modes the channels, whatever byte 22 holds",
         {"-r", "-s32000", "in.wav", "out.mp3"},
         // not a WAV at all: byte 20 is 0, byte 22 is 1
         std::string(22, '\0') + std::string(1, '\1') + std::string(1000, '\0'),
         [](EngineConfig& c) {
             // The mode is not edited, so it stays at the default even though byte 22, which would
             // be a WAV header's channel count, holds 1. The rate comes only from -s32000.
             c.input_rate = 32000;
             c.output_rate = 32000;
         }},
        {"raw input that is a RIFF/WAVE file: the fmt chunk's channel count, wherever that chunk stands",
         {"-r", "in.wav", "out.mp3"},
         kt::riff_wave({kt::riff_chunk("JUNK", std::string(28, '\0')), kt::riff_chunk("fmt ", kt::fmt_body(mono_format())),
                        kt::riff_chunk("data", kt::music_samples(4410, 1, 44100))}),
         [](EngineConfig& c) {
             // The JUNK chunk before fmt shows that the channel count is looked up by chunk id,
             // not read at a fixed offset. One channel brings the same mono mode and bitrate of 96
             // as the first case.
             c.mode = kEngineModeMono;
             c.bitrate = 96;
         }},
    };
    // Each case gets a fresh ProgramFolder, so neither an input nor a record file left by one case
    // can be read by the next.
    for (const auto& c : cases) {
        ProgramFolder folder(Engine::fake);
        // Every case writes its bytes to in.wav, including the raw ones, because every argument
        // list names in.wav.
        kt::write_file(folder.dir.file("in.wav"), c.input);
        RunOptions options;
        // FAKE_ENGINE_RECORD names the file that the test later reads back as the record the
        // engine received.
        options.env = {{"FAKE_ENGINE_RECORD", folder.dir.file("record.bin")}};
        RunResult result = kt::run_program(folder.program, c.args, options);
        // A failed run is reported together with its screen, and the loop moves on to the next
        // case instead of comparing against a record file.
        if (result.status != 0) {
            ADD_FAILURE() << c.why << ": status " << result.status << "\n" << result.out << result.err;
            continue;
        }

        EngineConfig expected = kt::default_record();
        c.expect(expected);
        std::string record = kt::read_file(folder.dir.file("record.bin"));
        // EXPECT_TRUE on == is used instead of EXPECT_EQ, so a failure prints the account from
        // kt::record_differences rather than both records as raw bytes.
        EXPECT_TRUE(record == bytes_of(expected)) << c.why << ":" << kt::record_differences(record, bytes_of(expected));
    }
}

// Headers that would be encoded at the wrong speed or as noise are refused before
// the output file is created or truncated: a missing one is not made, an existing
// one keeps its bytes.
TEST(SettingsEndToEnd, UnencodableHeadersAreRefused) {
    // What the audio library says of a file it cannot read, after our own words.
    auto unreadable = [](const char* reason) {
        // The two leading spaces and the final newline are part of the expected text. Under -GUI
        // the whole standard output must equal this string exactly.
        return std::string("  Input file could not be read as audio: ") + reason + "\n";
    };
    auto rate_refusal = [](const char* rate) {
        return std::string("  Input sample rate of ") + rate + " Hz is not supported (8000 to 192000 Hz).\n";
    };
    // The last case has both 9 channels and 4000 Hz and expects this message. That pins the
    // channel check to run before the rate check.
    auto channels_refusal = [](const char* channels) {
        return std::string("  Input file has ") + channels + " channels; at most 8 are supported.\n";
    };
    // Takes its arguments as tag, rate, bits and channels, and passes them on in kt::wav_format's
    // order: tag, channels, rate, bits.
    auto format = [](uint16_t tag, uint32_t rate, uint16_t bits, uint16_t channels) {
        return kt::wav_format(tag, channels, rate, bits);
    };
    // 400 zero bytes. Their values never matter, because every case is refused before any sample
    // is encoded.
    const std::string samples(400, '\0');
    auto header = [&](uint16_t tag, uint32_t rate, uint16_t bits, uint16_t channels = 2) {
        // The channel count defaults to 2, so only the channel cases pass a fourth argument.
        return kt::wav_file(format(tag, rate, bits, channels), samples);
    };
    const std::string fmt = kt::riff_chunk("fmt ", kt::fmt_body({}));
    const std::string data = kt::riff_chunk("data", samples);
    // std::string("Song\0", 5) keeps the terminating NUL inside the INAM body. Building the string
    // from the literal alone would stop at the NUL and give 4 bytes.
    const std::string info = kt::riff_chunk("LIST", "INFO" + kt::riff_chunk("INAM", std::string("Song\0", 5)));
    // Starts from a canonical 16-bit stereo 44100 Hz PCM file and overwrites 4 bytes at offset. In
    // a RIFF file, offset 0 holds "RIFF" and offset 8 holds the form id "WAVE", so every other
    // field stays where a valid WAV has it.
    auto with_id = [&](std::size_t offset, const char* id) {
        std::string file = header(1, 44100, 16);
        file.replace(offset, 4, id);
        return file;
    };
    // These are the library's own reason strings. They are appended after the program's prefix and
    // must match exactly.
    const char* kNoData = "Error in WAV file. No 'data' chunk marker.";
    const char* kMalformedFormat = "Error in WAV/W64/RF64 file. Malformed 'fmt ' chunk.";
    struct Case {
        const char* why;
        std::string input;
        std::string message;
    } cases[] = {
        {"a header too short to hold the rate field, although byte 20 says PCM",
         kt::wav_file({}, "").substr(0, 26), unreadable(kNoData)},
        {"4 kHz, below every rate MPEG audio has", header(1, 4000, 16), rate_refusal("4000")},
        {"tag 0x0101 (IBM mu-law), which the library does not read", header(0x0101, 44100, 16),
         unreadable(kMalformedFormat)},
        {"no fmt chunk", kt::riff_wave({data}), unreadable(kNoData)},
        {"no data chunk, only a tagger's list after fmt", kt::riff_wave({fmt, info}), unreadable(kNoData)},
        {"a chunk that runs past the end of the file before data is found",
         kt::riff_wave({fmt, kt::riff_chunk_stating("LIST", 100000, "INFO"), data}), unreadable(kNoData)},
        // Every field where a canonical WAV holds it, but the wrong kind of file.
        {"a RIFF file of another form (AVI)", with_id(8, "AVI "), unreadable("Format not recognised.")},
        {"RIFX, the big-endian form, with little-endian fields", with_id(0, "RIFX"), unreadable(kMalformedFormat)},
        {"no channels", header(1, 44100, 16, 0), unreadable("Channel count is zero.")},
        {"nine channels, one more than a 7.1 mix", header(1, 44100, 16, 9), channels_refusal("9")},
        {"256 channels, whose low byte is 0", header(1, 44100, 16, 256), channels_refusal("256")},
        {"257 channels, whose low byte is mono's", header(1, 44100, 16, 257), channels_refusal("257")},
        {"the channels are told before the rate", header(1, 4000, 16, 9), channels_refusal("9")},
    };
    // Written into out.mp3 before the run when the output already exists. The refusal must leave
    // these bytes untouched.
    const std::string kOldBytes = "an earlier run's MP3";
    // The 13 cases each run four times: with and without -GUI, and with out.mp3 missing or already
    // present. That makes 52 runs of the program.
    for (const auto& c : cases) {
        for (bool gui : {false, true}) {
            for (bool output_existed : {false, true}) {
                SCOPED_TRACE(std::string(c.why) + (gui ? " (-GUI)" : "") +
                             (output_existed ? ", output already there" : ""));
                ProgramFolder folder(Engine::real);
                kt::write_file(folder.dir.file("in.wav"), c.input);
                if (output_existed) kt::write_file(folder.dir.file("out.mp3"), kOldBytes);
                std::vector<std::string> args{"in.wav", "out.mp3"};
                // -GUI goes before the file names, so the two names stay the last two arguments.
                if (gui) args.insert(args.begin(), "-GUI");
                RunResult result = kt::run_program(folder.program, args);
                EXPECT_EQ(result.status, kFailure);
                // Without -GUI the banner comes first; with it the message is all there is.
                if (gui) {
                    EXPECT_EQ(result.out, c.message);
                } else {
                    // Without -GUI the banner comes before the message and the exit prompt after
                    // it. The prompt ends with no newline, so a suffix check covers the message
                    // and the prompt together.
                    EXPECT_TRUE(ends_with(result.out, c.message + "  Press Enter to Exit...")) << result.out;
                }
                // Refusals are written to standard output, so standard error must stay empty in
                // every combination.
                EXPECT_EQ(result.err, "");
                if (output_existed) {
                    EXPECT_EQ(kt::read_file(folder.dir.file("out.mp3")), kOldBytes);
                } else {
                    EXPECT_FALSE(kt::file_exists(folder.dir.file("out.mp3")));
                }
            }
        }
    }
}

TEST(SettingsEndToEnd, RawInputReadsNoRateAndNoSampleSize) {
    // The same header that is refused without "-r": "-s" and the defaults decide.
    WavFormat format;
    // This header declares 22050 Hz and 8 bits, but the samples are 16-bit stereo made at 44100
    // Hz. Read as a WAV, such a header is refused.
    format.sample_rate = 22050;
    format.bits_per_sample = 8;
    ProgramFolder folder(Engine::real);
    kt::write_file(folder.dir.file("in.wav"), kt::wav_file(format, kt::music_samples(4410, 2, 44100)));
    RunResult result = kt::run_program(folder.program, {"-GUI", "-r", "in.wav", "out.mp3"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    std::vector<kt::FrameHeader> frames = kt::mp3_frames(kt::read_file(folder.dir.file("out.mp3")));
    // frames[1] is checked rather than frames[0], because the first frame holds the LAME tag.
    // Requiring more than 2 frames makes frames[1] safe to index.
    ASSERT_GT(frames.size(), 2u);
    // 44100 is the default rate, which shows the header's 22050 was not used under -r.
    EXPECT_EQ(frames[1].sample_rate, 44100);
}

TEST(SettingsEndToEnd, RawStereoStaysStereoWhateverByte22Holds) {
    // Headerless samples: the first 44 bytes are skipped, and a 1 among them says nothing about channels.
    const uint32_t frames = 44100;
    std::string raw = std::string(44, '\0') + kt::music_samples(frames, 2, 44100);
    // Byte 22 is inside the 44 skipped bytes. Setting it to 1 after building the buffer is what a
    // WAV reader would take as a one-channel count.
    raw[22] = 1;
    ProgramFolder folder(Engine::real);
    kt::write_file(folder.dir.file("in.raw"), raw);
    RunResult result = kt::run_program(folder.program, {"-GUI", "-r", "in.raw", "out.mp3"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    kt::DecodedAudio audio = kt::decode_mp3(folder.dir.file("out.mp3"));
    ASSERT_TRUE(audio.ok);
    ASSERT_EQ(audio.channels, 2);
    // Each stereo frame of 16-bit values is 4 bytes, so 44100 frames give (176444 - 44) / 4 =
    // 44100. The decoded sample count divided by 2 channels must equal that.
    EXPECT_EQ(audio.samples.size() / 2, (raw.size() - 44) / 4) << "(size - 44) / 4 stereo frames";
}

// The frame headers the real engine writes carry the switches. Every row states the
// whole header of the audio frames, so a switch that sets a wrong bit shows too.
constexpr int kVbr = 0;  // bitrate column: the frames' bitrates vary
// Also the input rate that check_frames always uses, so a case's sample_rate differs from it only
// under resampling.
constexpr uint32_t kFrames = 44100;  // one second

// One row of FramesCarryTheSwitches. It gives the command, the input's channel count, the output
// file's name, and every header field that each audio frame must show.
struct FrameCase {
    const char* why;
    std::vector<std::string> args;
    uint16_t channels;
    const char* output;
    // Set to kVbr (0) for VBR. The per-frame bitrate is then left out of the comparison, and at
    // least two different bitrates are required instead.
    int bitrate_kbps;
    int sample_rate;
    int channel_mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    bool crc, copyright, original, private_bit;
    bool exact_length;  // decodes to exactly the input's sample frames
};

// Folds every checked header field into one string, so a single comparison covers them all and a
// mismatch prints readably. For example (false, 192, 44100, 1, false, false, true, false) gives
// "192 kbps 44100 Hz mode 1 original". With vbr the bitrate becomes "VBR".
std::string header_text(bool vbr, int kbps, int rate, int mode, bool crc, bool copyright, bool original,
                        bool private_bit) {
    return (vbr ? std::string("VBR") : std::to_string(kbps) + " kbps") + " " + std::to_string(rate) +
           " Hz mode " + std::to_string(mode) + (crc ? " crc" : "") + (copyright ? " copyright" : "") +
           (original ? " original" : "") + (private_bit ? " private" : "");
}

// Encodes one second of 44100 Hz tone with the row's channel count through the real engine, then
// reads the MP3 from c.output. For a single file name, that output name is in.mp3.
void check_frames(const FrameCase& c) {
    ProgramFolder folder(Engine::real);
    kt::write_file(folder.dir.file("in.wav"), wav(c.channels, 44100, kFrames));
    RunResult result = kt::run_program(folder.program, c.args);
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    std::string mp3 = kt::read_file(folder.dir.file(c.output));
    std::vector<kt::FrameHeader> frames = kt::mp3_frames(mp3);
    // One second at 44100 Hz is about 38 MPEG-1 frames of 1152 samples each, so fewer than 11
    // frames means the encoding stopped early.
    ASSERT_GT(frames.size(), 10u);
    // The last frame must end at the file's last byte, so no tag or stray bytes follow the audio.
    EXPECT_EQ(frames.back().offset + frames.back().length, mp3.size()) << "bytes after the last frame";
    // The first frame holds the LAME tag: "Xing" for VBR, "Info" for CBR.
    bool vbr = c.bitrate_kbps == kVbr;
    std::string tag_frame = mp3.substr(frames[0].offset, frames[0].length);
    EXPECT_NE(tag_frame.find(vbr ? "Xing" : "Info"), std::string::npos);

    const std::string want = header_text(vbr, c.bitrate_kbps, c.sample_rate, c.channel_mode, c.crc, c.copyright,
                                         c.original, c.private_bit);
    std::set<int> bitrates;
    // Starts at 1 to skip the tag frame. The loop stops at the first mismatch, so one wrong switch
    // reports once instead of once per frame.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const kt::FrameHeader& f = frames[i];
        bitrates.insert(f.bitrate_kbps);
        std::string got = header_text(vbr, f.bitrate_kbps, f.sample_rate, f.channel_mode, f.crc, f.copyright,
                                      f.original, f.private_bit);
        if (got != want) {
            ADD_FAILURE() << "frame " << i << ": " << got << ", want " << want;
            break;
        }
    }
    if (vbr) {
        // A VBR run whose frames all share one bitrate would pass the header comparison, because
        // the bitrate is masked there. This check catches it.
        EXPECT_GT(bitrates.size(), 1u) << "one bitrate throughout is no VBR";
    }

    // Only rows marked exact_length are decoded. They expect the decoder to return exactly the
    // input's 44100 frames per channel at 44100 Hz, with the encoder's delay and padding trimmed
    // away.
    if (c.exact_length) {
        kt::DecodedAudio audio = kt::decode_mp3(folder.dir.file(c.output));
        ASSERT_TRUE(audio.ok);
        EXPECT_EQ(audio.channels, c.channels);
        EXPECT_EQ(audio.rate, 44100);
        // std::size_t{kFrames} makes the product with the channel count be computed in size_t, the
        // same type as samples.size().
        EXPECT_EQ(audio.samples.size(), std::size_t{kFrames} * c.channels);
    }
}

TEST(SettingsEndToEnd, FramesCarryTheSwitches) {
    const FrameCase cases[] = {
        {"no switch", {"in.wav", "out.mp3"}, 2, "out.mp3", 192, 44100, 1, false, false, true, false, false},
        {"-b128", {"-b128", "in.wav", "out.mp3"}, 2, "out.mp3", 128, 44100, 1, false, false, true, false, false},
        {"-p: CRC", {"-p", "in.wav", "out.mp3"}, 2, "out.mp3", 192, 44100, 1, true, false, true, false, false},
        {"-c: copyright", {"-c", "in.wav", "out.mp3"}, 2, "out.mp3", 192, 44100, 1, false, true, true, false, false},
        {"-o: not original", {"-o", "in.wav", "out.mp3"}, 2, "out.mp3", 192, 44100, 1, false, false, false, false,
         false},
        {"-PRIVATE: private bit", {"-PRIVATE", "in.wav", "out.mp3"}, 2, "out.mp3", 192, 44100, 1, false, false,
         true, true, false},
        {"-mm on a mono file: single channel at the mono default", {"-mm", "in.wav", "out.mp3"}, 1, "out.mp3", 96,
         44100, 3, false, false, true, false, false},
        {"a mono file as the only argument: single channel, full length, not double speed", {"in.wav"}, 1,
         "in.mp3", 96, 44100, 3, false, false, true, false, true},
        // 128 kbps exists in MPEG-2 too, so only the rate differs from "-b128"
        {"--resample22050", {"-b128", "--resample22050", "in.wav", "out.mp3"}, 2, "out.mp3", 128, 22050, 1, false,
         false, true, false, false},
        {"-V2: VBR frames, exact length", {"-V2", "in.wav", "out.mp3"}, 2, "out.mp3", kVbr, 44100, 1, false, false,
         true, false, true},
        {"-mj: joint stereo", {"-mj", "in.wav", "out.mp3"}, 2, "out.mp3", 192, 44100, 1, false, false, true, false,
         false},
        {"-ms: stereo", {"-ms", "in.wav", "out.mp3"}, 2, "out.mp3", 192, 44100, 0, false, false, true, false, false},
        {"-md: dual channel", {"-md", "in.wav", "out.mp3"}, 2, "out.mp3", 192, 44100, 2, false, false, true, false,
         false},
    };
    // An ASSERT that fails inside check_frames returns only from check_frames, so the loop
    // continues with the next row. SCOPED_TRACE names the row in every failure message.
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.why);
        check_frames(c);
    }
}

}  // namespace
