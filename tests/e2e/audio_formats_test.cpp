// Every encoding, container and rate a user's files come in, made here with
// sox and ffmpeg from one second of our own sound: the MP3 is LAME's own for
// the same file and settings, through a pipe it is the file-by-name MP3, and
// what cannot stream is refused with one message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using kt::Engine;
using kt::ProgramFolder;
using kt::RunOptions;
using kt::RunResult;

constexpr int kFailure = 255;

// One second of two tones at `rate`, then `convert` (a shell command reading
// src.wav) makes the fixture in the folder.
struct Source {
    const char* why;
    const char* file;
    const char* convert;
    uint32_t rate = 44100;
    int channels = 2;
    bool streams = true;  // libsndfile reads it from a pipe as by name
};

void make_source(const ProgramFolder& folder, const Source& source) {
    const std::string make = "cd " + folder.dir.path() + " && sox -n -r " + std::to_string(source.rate) + " -c " +
                             std::to_string(source.channels) +
                             " -b 16 src.wav synth 1 sine 440 sine 660 vol 0.5 2>/dev/null && " + source.convert +
                             " >/dev/null 2>&1";
    ASSERT_EQ(kt::shell(make), 0) << make;
}

const Source kSources[] = {
    {"16-bit PCM WAV", "in.wav", "cp src.wav in.wav"},
    {"8-bit (unsigned) PCM WAV", "in.wav", "sox src.wav -b 8 in.wav"},
    {"24-bit PCM, WAVE_FORMAT_EXTENSIBLE as sox writes it", "in.wav", "sox src.wav -b 24 in.wav"},
    {"32-bit integer PCM", "in.wav", "sox src.wav -b 32 in.wav"},
    {"A-law", "in.wav", "sox src.wav -e a-law in.wav"},
    {"mu-law", "in.wav", "sox src.wav -e u-law in.wav"},
    {"IMA ADPCM", "in.wav", "sox src.wav -e ima-adpcm in.wav"},
    {"MS ADPCM", "in.wav", "sox src.wav -e ms-adpcm in.wav"},
    {"RF64", "in.wav", "ffmpeg -y -i src.wav -rf64 always in.wav", 44100, 2, false},
    {"W64", "in.w64", "sox src.wav -t w64 in.w64"},
    {"AIFF", "in.aiff", "sox src.wav in.aiff"},
    {"AIFC, 24-bit", "in.aifc", "sox src.wav -b 24 in.aifc"},
    {"FLAC", "in.flac", "flac -s -o in.flac src.wav", 44100, 2, false},
    {"FLAC, 24-bit", "in.flac", "sox src.wav -b 24 in.flac", 44100, 2, false},
    {"CAF", "in.caf", "ffmpeg -y -i src.wav -f caf in.caf", 44100, 2, false},
    {"AU", "in.au", "sox src.wav in.au"},
    {"mono 16-bit", "in.wav", "cp src.wav in.wav", 44100, 1},
    // MPEG-2.5, MPEG-2, MPEG-1 and the rates libmp3lame brings down to 48 kHz.
    {"8 kHz", "in.wav", "cp src.wav in.wav", 8000},
    {"16 kHz", "in.wav", "cp src.wav in.wav", 16000},
    {"22.05 kHz", "in.wav", "cp src.wav in.wav", 22050},
    {"32 kHz", "in.wav", "cp src.wav in.wav", 32000},
    {"48 kHz", "in.wav", "cp src.wav in.wav", 48000},
    {"88.2 kHz", "in.wav", "cp src.wav in.wav", 88200},
    {"96 kHz, 24-bit", "in.wav", "sox src.wav -b 24 in.wav", 96000},
    {"192 kHz", "in.wav", "cp src.wav in.wav", 192000},
};

struct Settings {
    std::vector<std::string> ours;  // before the two names
    std::string lame;               // LAME's switches for the same MP3
};

Settings settings_for(const Source& source, bool vbr) {
    // -V2 spells out the VBR rules' bitrate pair for LAME.
    // A mono MP3 without -b takes 96 kbps as its VBR minimum.
    // At 32 kHz the rules name the output rate, as they always did; libmp3lame
    // left to choose it keeps 32 kHz but encodes -V 2 as -V 1.6 (measured), so
    // LAME's peer names it too.
    if (vbr) {
        std::string lame = source.channels == 1 ? "-V 2 -b 96 -B 256 -m m" : "-V 2 -b 32 -B 256 -m j";
        if (source.rate == 32000) lame += " --resample 32";
        return {{"-V2"}, lame};
    }
    if (source.channels == 1) return {{}, "-m m -b 96"};
    return {{}, "-m j -b 192"};
}

TEST(AudioFormats, EachEncodingContainerAndRateGivesLamesBytes) {
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.why);
        ProgramFolder folder(Engine::real);
        make_source(folder, source);
        for (bool vbr : {false, true}) {
            SCOPED_TRACE(vbr ? "-V2" : "CBR");
            const Settings settings = settings_for(source, vbr);
            std::vector<std::string> args = settings.ours;
            // LAME writes no ID3 tag; sox's FLAC carries a comment that kovex would.
            args.insert(args.end(), {"--notags", source.file, "out.mp3"});
            RunResult result = kt::run_program(folder.program, args);
            ASSERT_EQ(result.status, 0) << result.out << result.err;
            ASSERT_EQ(kt::shell("cd " + folder.dir.path() + " && lame --quiet " + settings.lame + " --noreplaygain " +
                                source.file + " peer.mp3"),
                      0);
            EXPECT_TRUE(kt::read_file(folder.dir.file("out.mp3")) == kt::read_file(folder.dir.file("peer.mp3")))
                << "not LAME's bytes";
        }
        // Where no rate changes, the decoded length is the input's, frame for frame.
        kt::DecodedAudio decoded = kt::decode_mp3(folder.dir.file("out.mp3"));
        ASSERT_TRUE(decoded.ok);
        if (decoded.rate == static_cast<long>(source.rate) && std::string(source.why).find("ADPCM") == std::string::npos) {
            EXPECT_EQ(decoded.samples.size(), static_cast<std::size_t>(source.rate) * source.channels);
        }
    }
}

TEST(AudioFormats, FloatKeepsItsLevelAsLameReadsItFromStandardInput) {
    ProgramFolder folder(Engine::real);
    make_source(folder, {"32-bit float", "in.wav", "sox src.wav -e float -b 32 in.wav"});
    RunResult result = kt::run_program(folder.program, {"in.wav", "out.mp3"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    ASSERT_EQ(kt::shell("cd " + folder.dir.path() + " && lame --quiet -m j -b 192 --noreplaygain - peer.mp3 < in.wav"), 0);
    EXPECT_TRUE(kt::read_file(folder.dir.file("out.mp3")) == kt::read_file(folder.dir.file("peer.mp3")));
    // LAME reads no 64-bit float from a pipe; the same sound in 64 bits gives our 32-bit MP3.
    ASSERT_EQ(kt::shell("cd " + folder.dir.path() + " && sox in.wav -e float -b 64 in64.wav"), 0);
    ASSERT_EQ(kt::run_program(folder.program, {"in64.wav", "out64.mp3"}).status, 0);
    EXPECT_TRUE(kt::read_file(folder.dir.file("out64.mp3")) == kt::read_file(folder.dir.file("out.mp3")));
}

TEST(AudioFormats, ThroughAPipeEachStreamingFormatGivesItsByNameBytesAndTheRestOneMessage) {
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.why);
        ProgramFolder folder(Engine::real);
        make_source(folder, source);
        ASSERT_EQ(kt::run_program(folder.program, {"-GUI", source.file, "named.mp3"}).status, 0);
        RunOptions options;
        options.stdin_bytes = kt::read_file(folder.dir.file(source.file));
        RunResult piped = kt::run_program(folder.program, {"-GUI", "-", "piped.mp3"}, options);
        if (source.streams) {
            ASSERT_EQ(piped.status, 0) << piped.out << piped.err;
            EXPECT_TRUE(kt::read_file(folder.dir.file("piped.mp3")) == kt::read_file(folder.dir.file("named.mp3")));
        } else {
            EXPECT_EQ(piped.status, kFailure);
            EXPECT_NE(piped.out.find("ive the file by name."), std::string::npos) << piped.out;
            EXPECT_FALSE(kt::file_exists(folder.dir.file("piped.mp3")));
        }
    }
}

TEST(AudioFormats, PipeLengthMarkersCountAsUnknown) {
    // sox writes 0x7FFFF000 into a pipe's header, espeak-ng 0xFFFFFFFC: no share, bar or estimate.
    ProgramFolder folder(Engine::fake);
    const std::string samples = kt::music_samples(4410, 2, 44100);
    for (uint32_t marker : {0x7FFFF000u, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(marker);
        std::string file = kt::riff_wave({kt::riff_chunk("fmt ", kt::fmt_body(kt::pcm_format(2))),
                                          kt::riff_chunk_stating("data", marker, samples)});
        RunOptions options;
        options.stdin_bytes = file;
        RunResult result = kt::run_program(folder.program, {"-PROG2", "-", "out.mp3"}, options);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.out.find("Estimated Output Size"), std::string::npos);
        EXPECT_NE(result.out.find("Mb read... Elapsed"), std::string::npos);
    }
}

TEST(AudioFormats, StereoDataEndingInHalfAFrameDropsTheLoneValue) {
    ProgramFolder folder(Engine::real);
    constexpr uint32_t kFrames = 44100;
    // 4N+2 bytes: N whole frames and one value without its partner.
    kt::write_file(folder.dir.file("in.wav"),
                   kt::wav_file(kt::pcm_format(2), kt::music_samples(kFrames + 1, 2, 44100).substr(0, 4 * kFrames + 2)));
    ASSERT_EQ(kt::run_program(folder.program, {"in.wav", "out.mp3"}).status, 0);
    kt::DecodedAudio decoded = kt::decode_mp3(folder.dir.file("out.mp3"));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.samples.size(), 2u * kFrames);
}

TEST(AudioFormats, HalfAFrameAtTheEndLeavesEveryFramesChannelsInPlace) {
    // Measured: Debian's lame drops the first value of its last read of 1152
    // frames instead, so the frames of that read pair right with the next left:
    // a file shorter than one read comes out with its channels swapped. Ours
    // keeps a left-only tone on the left.
    ProgramFolder folder(Engine::real);
    constexpr uint32_t kFrames = 1000;
    std::string data;
    for (uint32_t i = 0; i < kFrames; ++i) {
        const auto left = static_cast<int16_t>(16000 * std::sin(2 * 3.14159265358979 * 440 * i / 44100));
        data += std::string(reinterpret_cast<const char*>(&left), 2) + std::string(2, '\0');
    }
    data += std::string("\x34\x12", 2);
    kt::write_file(folder.dir.file("in.wav"), kt::wav_file(kt::pcm_format(2), data));
    ASSERT_EQ(kt::run_program(folder.program, {"in.wav", "out.mp3"}).status, 0);
    kt::DecodedAudio decoded = kt::decode_mp3(folder.dir.file("out.mp3"));
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.samples.size(), 2u * kFrames);
    double left = 0, right = 0;
    for (uint32_t i = 0; i < kFrames; ++i) {
        left += std::abs(static_cast<double>(decoded.samples[2 * i]));
        right += std::abs(static_cast<double>(decoded.samples[2 * i + 1]));
    }
    EXPECT_GT(left / kFrames, 5000) << "the tone left its channel";
    EXPECT_LT(right / kFrames, 200) << "the tone reached the silent channel";
}

TEST(AudioFormats, SixChannelsAreMixedToStereoWithAndWithoutAMask) {
    struct Case {
        const char* why;
        const char* make;
        const char* line;
    } cases[] = {
        // sox writes WAVE_FORMAT_EXTENSIBLE with the 5.1 mask for six channels.
        {"with a channel mask", "sox -n -r 44100 -c 6 -b 16 in.wav synth 1 sine 300 sine 400 sine 500 sine 60 sine 700 sine 800",
         "  Mixing 6 channels down to stereo by the file's channel layout\n"},
        {"a plain PCM header, no mask",
         "sox -n -r 44100 -c 6 -b 16 six.wav synth 1 sine 300 sine 400 sine 500 sine 60 sine 700 sine 800 && "
         "sox six.wav -t raw six.raw && python3 -c \"import struct,sys;d=open('six.raw','rb').read();"
         "open('in.wav','wb').write(b'RIFF'+struct.pack('<I',36+len(d))+b'WAVEfmt '+struct.pack('<IHHIIHH',16,1,6,"
         "44100,44100*12,12,16)+b'data'+struct.pack('<I',len(d))+d)\"",
         "  Mixing 6 channels down to stereo in the usual order for 6 channels\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ProgramFolder folder(Engine::real);
        ASSERT_EQ(kt::shell("cd " + folder.dir.path() + " && " + c.make + " 2>/dev/null"), 0);
        RunResult result = kt::run_program(folder.program, {"in.wav", "out.mp3"});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
        kt::DecodedAudio decoded = kt::decode_mp3(folder.dir.file("out.mp3"));
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.channels, 2);
        EXPECT_EQ(decoded.samples.size(), 2u * 44100) << "the decoded length is the input's";
        // Five tones at half scale summed: unscaled, the left would reach 1.9 x full scale.
        int peak = 0;
        for (int16_t value : decoded.samples) peak = std::max(peak, std::abs(static_cast<int>(value)));
        EXPECT_LT(peak, 32000) << "the mix is scaled so that nothing clips";
    }
}

TEST(AudioFormats, AnEngineWithOnlySixEntryPointsGetsWideSourcesDitheredTo16Bits) {
    ProgramFolder folder(Engine::fake);
    ASSERT_EQ(kt::shell("cd " + folder.dir.path() +
                        " && sox -n -r 44100 -c 2 -b 24 in.wav synth 0.2 sine 440 vol 0.5 2>/dev/null && "
                        "sox -n -r 44100 -c 2 -e float -b 32 loud.wav synth 0.2 sine 440 vol 2.0 2>/dev/null"),
              0);
    std::string received[2];
    for (std::string& samples : received) {
        kt::shell("rm -f " + folder.dir.file("samples.bin"));
        RunOptions options;
        options.env = {{"FAKE_ENGINE_SAMPLES", folder.dir.file("samples.bin")}};
        RunResult result = kt::run_program(folder.program, {"-GUI", "in.wav", "out.mp3"}, options);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.err, "") << "nothing clipped";
        samples = kt::read_file(folder.dir.file("samples.bin"));
    }
    EXPECT_EQ(received[0].size(), 2u * 2 * 8820) << "16-bit values, every frame";
    EXPECT_TRUE(received[0] == received[1]) << "a fixed seed: the same file, the same samples";

    // A float file beyond full scale: clipped on the way to 16 bits, and told once at the end.
    RunResult loud = kt::run_program(folder.program, {"loud.wav", "out.mp3"});
    ASSERT_EQ(loud.status, 0) << loud.out << loud.err;
    EXPECT_NE(loud.out.find("samples beyond full scale were clipped to 16 bits"), std::string::npos) << loud.out;
}

TEST(AudioFormats, RawSwitchesReadAsLameReadsThem) {
    // As front ends send them; ecasound's command first.
    struct Case {
        const char* why;
        std::vector<std::string> switches;  // the same for both programs
        std::string to_raw;                 // sox's options for the raw bytes
    } cases[] = {
        {"ecasound: -b 128 -s 44.10 -r --big-endian -S", {"-b", "128", "-s", "44.10", "-r", "--big-endian", "-S"},
         "-r 44100 -b 16 -e signed -B"},
        {"22.05 kHz as -s 22.05", {"-b", "128", "-s", "22.05", "-r", "--little-endian"}, "-r 22050 -b 16 -e signed -L"},
        // LAME's --unsigned gives other bytes than unsigned samples read as such: not compared.
        {"8-bit signed", {"-b", "128", "-r", "--bitwidth", "8", "--signed", "-s", "44.1"}, "-r 44100 -b 8 -e signed"},
        {"24-bit, bytes swapped", {"-b", "128", "-r", "--bitwidth", "24", "-x", "-s", "48"}, "-r 48000 -b 24 -e signed -B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ProgramFolder folder(Engine::real);
        ASSERT_EQ(kt::shell("cd " + folder.dir.path() +
                            " && sox -n -r 44100 -c 2 -b 16 src.wav synth 1 sine 440 sine 660 vol 0.5 2>/dev/null && "
                            "sox src.wav " + c.to_raw + " -t raw in.raw"),
                  0);
        std::string switches;
        for (const std::string& word : c.switches) switches += word + " ";
        std::vector<std::string> args = c.switches;
        args.insert(args.end(), {"-", "out.mp3"});
        RunOptions options;
        options.stdin_bytes = kt::read_file(folder.dir.file("in.raw"));
        RunResult result = kt::run_program(folder.program, args, options);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        // LAME's own encoder adds its ReplayGain analysis to the tag unless told not to; the engine never does.
        ASSERT_EQ(kt::shell("cd " + folder.dir.path() + " && lame --quiet --noreplaygain " + switches +
                            "- peer.mp3 < in.raw 2>/dev/null"),
                  0);
        EXPECT_TRUE(kt::read_file(folder.dir.file("out.mp3")) == kt::read_file(folder.dir.file("peer.mp3")));
    }
}

}  // namespace
