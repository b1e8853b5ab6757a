// The words of the command line as users and front ends write them: a word
// is a switch only as a whole known spelling or as the value of one of our
// value switches; a value outside its table is ignored with a line naming the
// valid ones; LAME's value switches take their values; LAME's presets give
// LAME's bytes; --help, -h and --version answer without encoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_interface/engine_api.h"
#include "kovex_build.h"
#include "support/screen_text.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kt::Engine;
using kt::ProgramFolder;
using kt::RunOptions;
using kt::RunResult;

// Every refusal in these tests is checked against this status: an empty word, or --version with no
// engine.
constexpr int kFailure = 255;  // -1 as the system reports it
// The expected stderr line for every out-of-table -b value is built as "  Ignoring -b N: ", then
// this table, then a newline.
const char kBitrates[] = "valid bitrates are 32/40/48/56/64/80/96/112/128/160/192/224/256/320";

// The whole EngineConfig is copied as raw bytes, sizeof of it. A comparison against a record file
// is therefore byte for byte, and any differing field fails it.
std::string bytes_of(const EngineConfig& config) {
    return std::string(reinterpret_cast<const char*>(&config), sizeof config);
}

// Only top-level entries are listed, by bare file name. A set is used so that the comparisons
// ignore the order in which the directory yields its entries.
std::set<std::string> mp3_files(const std::string& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".mp3") found.insert(entry.path().filename().string());
    return found;
}

// Each word is given as the output name with no extension, and the run must create that word plus
// ".mp3" beside the earlier in.mp3. For example, "a" gives a.mp3, and in.mp3 keeps its old text.
TEST(CommandWords, WordsOnceTakenForSwitchesNameTheOutput) {
    // "sample", "a" and "1" occur inside the run of switch spellings; the
    // output was dropped and in.mp3 overwritten.
    for (const std::string word : {"sample", "a", "1"}) {
        SCOPED_TRACE(word);
        ProgramFolder folder(Engine::fake);
        kt::write_file(folder.dir.file("in.wav"), kt::wav_file({}, kt::counting_samples(4410)));
        kt::write_file(folder.dir.file("in.mp3"), "an earlier run's MP3");
        RunResult result = kt::run_program(folder.program, {"-GUI", "in.wav", word});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        // Comparing the whole set of .mp3 names proves both things at once: the word named a new
        // file, and no other MP3 appeared.
        EXPECT_EQ(mp3_files(folder.dir.path()), (std::set<std::string>{"in.mp3", word + ".mp3"}));
        EXPECT_EQ(kt::read_file(folder.dir.file("in.mp3")), "an earlier run's MP3");
    }
}

// The three cases put the empty word last, first, and alone. Engine::none makes any run that
// reached the engine fail differently, so the message shows the refusal came first.
TEST(CommandWords, AnEmptyWordIsRefusedBeforeAnythingIsTouched) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"in.wav", ""}, {"", "in.wav", "out.mp3"}, {""}}) {
        ProgramFolder folder(Engine::none);  // refused before the engine is looked for
        // The input is not a WAV at all. The only refusal these runs can give is therefore the
        // empty-argument one, not a read error.
        kt::write_file(folder.dir.file("in.wav"), "not even a WAV");
        kt::write_file(folder.dir.file("in.mp3"), "an earlier run's MP3");
        RunResult result = kt::run_program(folder.program, args);
        EXPECT_EQ(result.status, kFailure);
        EXPECT_EQ(result.out, "Cannot accept kovex [empty argument]");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(kt::read_file(folder.dir.file("in.mp3")), "an earlier run's MP3");
        EXPECT_EQ(mp3_files(folder.dir.path()), std::set<std::string>{"in.mp3"});
    }
}

TEST(CommandWords, ValuesOutsideTheirTableAreIgnoredAndNamedNoFile) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-b", "7", "in.wav", "out.mp3"}, std::string("  Ignoring -b 7: ") + kBitrates + "\n"},
        {{"-b", "3200", "in.wav", "out.mp3"}, std::string("  Ignoring -b 3200: ") + kBitrates + "\n"},
        {{"-b", "100", "in.wav", "out.mp3"}, std::string("  Ignoring -b 100: ") + kBitrates + "\n"},
        // Once 144 became the input's name and out.mp3 the output's.
        {{"-b", "144", "in.wav", "out.mp3"}, std::string("  Ignoring -b 144: ") + kBitrates + "\n"},
        // Once -V1's record.
        {{"-V", "10", "in.wav", "out.mp3"}, "  Ignoring -V 10: valid VBR qualities are 0 to 9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ProgramFolder folder(Engine::fake);
        kt::write_file(folder.dir.file("in.wav"), kt::wav_file({}, kt::counting_samples(4410)));
        RunOptions options;
        options.env = {{"FAKE_ENGINE_RECORD", folder.dir.file("record.bin")}};
        RunResult result = kt::run_program(folder.program, c.args, options);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.err, c.err);
        // The fake engine writes the settings it received to record.bin. Equality with the default
        // record shows the refused pair changed nothing, for example -b 144 leaving the bitrate at
        // its default.
        const std::string record = kt::read_file(folder.dir.file("record.bin"));
        EXPECT_TRUE(record == kt::default_record_bytes())
            << "the pair counted:" << kt::record_differences(record, kt::default_record_bytes());
        // Only out.mp3 exists, so the refused value, such as 144, was never taken as the input's
        // name.
        EXPECT_EQ(mp3_files(folder.dir.path()), std::set<std::string>{"out.mp3"});
    }
}

// Each unknown LAME switch here swallows the word after it. So "outdir", "1.5", "maximum" and "-3"
// are neither file names nor switches. With no output named, as in "--gain -3 st.wav", the output
// becomes st.mp3.
TEST(CommandWords, LameValueSwitchesTakeTheirValues) {
    const struct {
        std::vector<std::string> args;
        std::string output;
        std::string err;
    } cases[] = {
        {{"st.wav", "--nogapout", "outdir"}, "st.mp3", "  Ignoring unknown switch --nogapout\n"},
        {{"--gain", "1.5", "st.wav", "out.mp3"}, "out.mp3", "  Ignoring unknown switch --gain\n"},
        {{"st.wav", "out.mp3", "--buffer-constraint", "maximum"}, "out.mp3",
         "  Ignoring unknown switch --buffer-constraint\n"},
        {{"--gain", "-3", "st.wav"}, "st.mp3", "  Ignoring unknown switch --gain\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        ProgramFolder folder(Engine::fake);
        kt::write_file(folder.dir.file("st.wav"), kt::wav_file({}, kt::counting_samples(4410)));
        RunOptions options;
        options.env = {{"FAKE_ENGINE_RECORD", folder.dir.file("record.bin")}};
        RunResult result = kt::run_program(folder.program, c.args, options);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(mp3_files(folder.dir.path()), std::set<std::string>{c.output});
    }
}

// The expected screen is the three help pages appended in order as one text. screen_matches
// compares the run's output against it.
kt::Screen help_without_waits() {
    kt::Screen screen;
    for (int page = 1; page <= 3; ++page) kt::append(screen, kt::help_page(page));
    return screen;
}

// Help must answer wherever the switch stands, even after an input name. Engine::none shows that
// no engine is loaded, and the empty .mp3 set shows that nothing is encoded.
TEST(CommandWords, HelpAnswersAtOnceWithoutTheEngine) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"-h", "-GUI"}, {"in.wav", "--help"}}) {
        SCOPED_TRACE(args[0]);
        ProgramFolder folder(Engine::none);
        RunResult result = kt::run_program(folder.program, args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(kt::screen_matches(result.out, help_without_waits()));
        EXPECT_TRUE(mp3_files(folder.dir.path()).empty());
    }
}

TEST(CommandWords, VersionNamesTheProgramTheEngineAndLibmp3lame) {
    ProgramFolder fake(Engine::fake);
    RunOptions options;
    // The fake engine reports these numbers. The expected output shows how they are printed: 1 and
    // 5 become "1.05", 3 and 100 become "3.100", and 7, 9 and 2024 become "(7/9/2024)".
    options.env = {{"FAKE_ENGINE_VERSION", "1,5,3,100,7,9,2024"}};
    RunResult result = kt::run_program(fake.program, {"--version"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("kovex ") + kVersionString + "\nlame_enc.dll 1.05 (7/9/2024)\nlibmp3lame 3.100\n");
    EXPECT_EQ(result.err, "");

    // Our engine reports the libmp3lame it was built on.
    ProgramFolder real(Engine::real);
    result = kt::run_program(real.program, {"--version"});
    EXPECT_EQ(result.status, 0);
    // The pattern fixes the printed shapes: a two-digit minor version for the engine, a four-digit
    // year, and a libmp3lame major version of 3.
    EXPECT_TRUE(std::regex_match(result.out, std::regex("kovex [0-9.]+\nlame_enc\\.dll [0-9]+\\.[0-9]{2} "
                                                         "\\([0-9]+/[0-9]+/[0-9]{4}\\)\nlibmp3lame 3\\.[0-9]+\n")))
        << result.out;

    // With no engine present, --version fails instead of printing only the program's line.
    ProgramFolder none(Engine::none);
    result = kt::run_program(none.program, {"--version"});
    EXPECT_EQ(result.status, kFailure) << "no engine, no engine version";
}

// Tags read back by mutagen, one "ID<TAB>text" line each; "" when there is no tag.
std::string id3_frames(const ProgramFolder& folder, const std::string& mp3) {
    // The script lists every ID3 frame as "ID<TAB>text", with keys sorted so the order is stable
    // (TCON before TRCK). translate=False keeps frames such as TYER as written. A file with no ID3
    // header exits 0 with no lines, so "" means no tag.
    kt::write_file(folder.dir.file("frames.py"), R"py(import sys
from mutagen import id3
try:
    tag = id3.ID3(sys.argv[1], translate=False)
except id3.ID3NoHeaderError:
    sys.exit(0)
for key in sorted(tag.keys()):
    print("%s\t%s" % (key, "/".join(str(t) for t in tag[key].text)))
)py");
    const std::string listing = folder.dir.file("frames.txt");
    // A failing script returns a text that matches no expected listing, so the test fails instead
    // of reading a stale file.
    if (kt::shell("/usr/bin/python3 " + folder.dir.file("frames.py") + " " + mp3 + " > " + listing) != 0)
        return "mutagen failed";
    return kt::read_file(listing);
}

TEST(CommandWords, TagValuesAreKeptOrRefusedBeforeTheOutputIsTouched) {
    const struct {
        std::vector<std::string> tags;
        std::string err;
        std::string frames;  // "" for no tag at all: never a tag without frames
    } cases[] = {
        {{"--ty", "abcd"}, "  Ignoring --ty abcd: a year is a number from 1 to 9999\n", ""},
        {{"--tn", "abc"}, "  Ignoring --tn abc: a track is a number from 1 to 9999, or track/total\n", ""},
        {{"--tg", "255"}, "  Ignoring --tg 255: a genre is a name, or a number from 0 to 191\n", ""},
        {{"--ty", "99999"}, "  Ignoring --ty 99999: a year is a number from 1 to 9999\n", ""},
        // Once a 1,034-byte tag without a frame.
        {{"--ty", "1e3", "--ta", "abcd"}, "  Ignoring --ty 1e3: a year is a number from 1 to 9999\n", "TPE1\tabcd\n"},
        {{"--ty", "999"}, "", "TYER\t0999\n"},
        {{"--tn", "3/12", "--tg", "17"}, "", "TCON\t(17)\nTRCK\t3/12\n"},
        {{"--tg", "Drum & Bass"}, "", "TCON\tDrum & Bass\n"},
    };
    // Accepted values come back normalised, as the cases show: year 999 is stored as "0999" and
    // genre 17 as "(17)". A refused value still lets the other tags through, as --ta abcd does
    // beside --ty 1e3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tags[0] + " " + c.tags[1]);
        ProgramFolder folder(Engine::real);
        kt::write_file(folder.dir.file("in.wav"), kt::wav_file({}, kt::music_samples(4410, 2, 44100)));
        std::vector<std::string> args = c.tags;
        args.insert(args.end(), {"-GUI", "in.wav", "out.mp3"});
        RunResult result = kt::run_program(folder.program, args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(id3_frames(folder, folder.dir.file("out.mp3")), c.frames);
        // An empty listing could also come from a tag with no frames. Checking that the file does
        // not start with "ID3" rules that case out.
        if (c.frames.empty()) {
            EXPECT_NE(kt::read_file(folder.dir.file("out.mp3")).compare(0, 3, "ID3"), 0);
        }
    }
}

// The first line of the -GUI header that tells the rate and the bitrate.
std::string encoding_as_line(const std::string& out) {
    // The search runs from "Encoding as " to the next newline. When no newline follows, npos minus
    // the start takes the rest of the output. When the phrase is missing, the function returns "",
    // which no expected line equals.
    std::size_t at = out.find("Encoding as ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

TEST(CommandWords, PresetsGiveLameBytes) {
    const struct {
        std::vector<std::string> preset;
        uint16_t channels;
        uint32_t rate;
        std::string encoding_as;  // the -GUI header's line
    } cases[] = {
        {{"medium"}, 2, 44100, "Encoding as 44.100 kHz 32 kbps j-stereo MPEG-1 Layer III"},
        {{"standard"}, 2, 44100, "Encoding as 44.100 kHz 32 kbps j-stereo MPEG-1 Layer III"},
        {{"extreme"}, 2, 44100, "Encoding as 44.100 kHz 32 kbps j-stereo MPEG-1 Layer III"},
        {{"insane"}, 2, 44100, "Encoding as 44.100 kHz 320 kbps j-stereo MPEG-1 Layer III"},
        {{"fast", "standard"}, 2, 44100, "Encoding as 44.100 kHz 32 kbps j-stereo MPEG-1 Layer III"},
        // Mono: no mono default of 96 kbps in place of LAME's minimum.
        {{"standard"}, 1, 44100, "Encoding as 44.100 kHz 32 kbps single-ch MPEG-1 Layer III"},
        {{"insane"}, 1, 48000, "Encoding as 48.000 kHz 320 kbps single-ch MPEG-1 Layer III"},
        // Average bitrates, at the edges of LAME's choice of output rate.
        {{"128"}, 2, 44100, "Encoding as 44.100 kHz 128 kbps j-stereo MPEG-1 Layer III"},
        {{"103"}, 2, 44100, "Encoding as 32.000 kHz 103 kbps j-stereo MPEG-1 Layer III"},
        {{"104"}, 2, 48000, "Encoding as 44.100 kHz 104 kbps j-stereo MPEG-1 Layer III"},
        {{"120"}, 2, 48000, "Encoding as 48.000 kHz 120 kbps j-stereo MPEG-1 Layer III"},
        {{"60"}, 1, 44100, "Encoding as 44.100 kHz 60 kbps single-ch MPEG-1 Layer III"},
        {{"59"}, 1, 44100, "Encoding as 32.000 kHz 59 kbps single-ch MPEG-1 Layer III"},
        {{"8"}, 2, 32000, "Encoding as 8.000 kHz 8 kbps j-stereo MPEG-2.5 Layer III"},
        {{"320"}, 2, 44100, "Encoding as 44.100 kHz 320 kbps j-stereo MPEG-1 Layer III"},
    };
    for (const auto& c : cases) {
        std::string preset;
        // The preset words are joined with single spaces, for example {"fast", "standard"} into
        // "fast standard". The same text then goes both to the trace and to LAME's command.
        for (const std::string& word : c.preset) preset += (preset.empty() ? "" : " ") + word;
        SCOPED_TRACE(preset + " on " + std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        ProgramFolder folder(Engine::real);
        kt::WavFormat format = kt::pcm_format(c.channels);
        format.sample_rate = c.rate;
        // 1.5 seconds: not a whole number of frames.
        kt::write_file(folder.dir.file("in.wav"),
                       kt::wav_file(format, kt::music_samples(c.rate * 3 / 2 + 7, c.channels, c.rate)));
        std::vector<std::string> args{"-GUI", "--preset"};
        args.insert(args.end(), c.preset.begin(), c.preset.end());
        args.insert(args.end(), {"in.wav", "out.mp3"});
        RunResult result = kt::run_program(folder.program, args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(encoding_as_line(result.out), c.encoding_as);
        ASSERT_EQ(kt::shell("cd " + folder.dir.path() + " && lame --quiet --noreplaygain --preset " + preset +
                            " in.wav peer.mp3"),
                  0);
        const std::string ours = kt::read_file(folder.dir.file("out.mp3"));
        // The sizes are compared first so that a length mismatch shows both numbers before the
        // byte-for-byte check.
        EXPECT_EQ(ours.size(), kt::read_file(folder.dir.file("peer.mp3")).size());
        EXPECT_TRUE(ours == kt::read_file(folder.dir.file("peer.mp3"))) << "the files differ";
    }
}

// These are the cells "--preset standard" must fill in the summary box: VBR on, a 32 kbps minimum,
// a 320 kbps maximum and quality 2. The rest stay at SummaryCells' defaults.
TEST(CommandWords, TheSummaryShowsAPresetsSettings) {
    ProgramFolder folder(Engine::fake);
    kt::write_file(folder.dir.file("in.wav"), kt::wav_file({}, kt::counting_samples(4410)));
    RunResult result = kt::run_program(folder.program, {"--preset", "standard", "in.wav", "out.mp3"});
    ASSERT_EQ(result.status, 0) << result.err;
    kt::SummaryCells cells;
    cells.bitrate = " 32";
    cells.vbr = "ON  ";
    cells.max_bitrate = "320";
    cells.quality = "2";
    EXPECT_NE(result.out.find(kt::summary_box(cells)), std::string::npos) << result.out;
}

// The expected record is the default with only the bitrate set to 128. Nothing from "extreme" may
// remain once -b is given, whichever comes first.
TEST(CommandWords, AnExplicitModeWinsOverAPreset) {
    // The record of -b 128 alone.
    ProgramFolder folder(Engine::fake);
    kt::write_file(folder.dir.file("in.wav"), kt::wav_file({}, kt::counting_samples(4410)));
    RunOptions options;
    options.env = {{"FAKE_ENGINE_RECORD", folder.dir.file("record.bin")}};
    RunResult result = kt::run_program(folder.program, {"--preset", "extreme", "-b", "128", "in.wav", "out.mp3"},
                                       options);
    ASSERT_EQ(result.status, 0) << result.err;
    EngineConfig expected = kt::default_record();
    expected.bitrate = 128;
    const std::string record = kt::read_file(folder.dir.file("record.bin"));
    EXPECT_TRUE(record == bytes_of(expected)) << kt::record_differences(record, bytes_of(expected));
}

}  // namespace
