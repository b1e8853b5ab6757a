// Command lines that front ends written for LAME's encoder pass: switches the
// program does not know, and their values, name no file and change nothing;
// the switches it knows keep their meaning; the output is named after the last
// part of its path only.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine_interface/engine_api.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kt::Engine;
using kt::ProgramFolder;
using kt::RunOptions;
using kt::RunResult;

// Returns the raw object bytes of the struct, sizeof config of them, so a case can compare the
// fake engine's whole record with its expected value in one comparison.
std::string bytes_of(const EngineConfig& config) {
    return std::string(reinterpret_cast<const char*>(&config), sizeof config);
}

// The MP3 files a run left in a folder and its subfolders, by their paths from it.
std::set<std::string> mp3_files(const std::string& folder) {
    std::set<std::string> found;
    // The walk is recursive so that an MP3 written inside a subfolder also counts. Paths are made
    // relative to the folder so they compare with names such as "take.2/a.mp3".
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".mp3") found.insert(fs::relative(entry.path(), folder).string());
    return found;
}

// Builds the exact standard-error text a case expects: one line per word, each with two leading
// spaces and a newline. An empty list gives an empty string, which is how cases without unknown
// switches assert a silent standard error.
std::string ignoring(const std::vector<std::string>& words) {
    std::string lines;
    for (const std::string& word : words) lines += "  Ignoring unknown switch " + word + "\n";
    return lines;
}

TEST(UnknownSwitches, NameNoFileAndChangeNothing) {
    // at_128 expects the default record with only the bitrate set to 128. unchanged expects the
    // defaults untouched, meaning no switch on that command line reached the engine's settings.
    auto at_128 = [](EngineConfig& c) { c.bitrate = 128; };
    auto unchanged = [](EngineConfig&) {};
    // In each case, expect edits a copy of the default record into what the run must store. why
    // only labels the trace.
    const struct {
        const char* why;
        std::vector<std::string> args;
        void (*expect)(EngineConfig&);
        std::string output;                 // the one MP3 the run leaves
        std::vector<std::string> ignored;   // the words of the lines on standard error, in order
    } cases[] = {
        {"a Node.js wrapper's --quiet before the names", {"--quiet", "-b", "128", "in.wav", "out.mp3"}, at_128, "out.mp3",
         {"--quiet"}},
        {"a ripping script's switches around -q 2 and -V 4",
         {"--nohist", "--pad-id3v2", "-q", "2", "--noreplaygain", "-V", "4", "in.wav", "out.mp3"},
         [](EngineConfig& c) {
             // Only these four fields differ from the defaults, so -q 2 and the unknown switches
             // must leave every other field as it was. The values match the real-engine case "-V 4
             // -b 32 -B 256".
             c.bitrate = 32;
             c.max_bitrate = 256;
             c.vbr_flag = 1;
             c.vbr_quality = 4;
         },
         "out.mp3", {"--nohist", "--pad-id3v2", "--noreplaygain"}},
        {"switches after the names, --disptime taking 1", {"in.wav", "out.mp3", "-b", "128", "--disptime", "1"}, at_128,
         "out.mp3", {"--disptime"}},
        {"--buffer-constraint takes maximum, which is no input name",
         {"--buffer-constraint", "maximum", "in.wav", "out.mp3"}, unchanged, "out.mp3", {"--buffer-constraint"}},
        {"--lowpass takes 19", {"--lowpass", "19", "in.wav", "out.mp3"}, unchanged, "out.mp3", {"--lowpass"}},
        {"--scale takes 0.9", {"--scale", "0.9", "in.wav", "out.mp3"}, unchanged, "out.mp3", {"--scale"}},
        {"an unknown value switch takes even a known switch as its value: -mm stays --lowpass's",
         {"--lowpass", "-mm", "in.wav", "out.mp3"}, unchanged, "out.mp3", {"--lowpass"}},
        {"-gui after the input is no output name, nor a second argument: the record of kovex in.wav",
         {"in.wav", "-gui"}, [](EngineConfig& c) { c.vbr_quality = 0; }, "in.mp3", {"-gui"}},
        {"an unknown switch between the names leaves them a pair", {"in.wav", "--quiet", "out.mp3"}, unchanged,
         "out.mp3", {"--quiet"}},
        {"a switch of two characters, and each unknown word once, in order",
         {"-S", "--vbr-new", "--quiet", "-S", "in.wav", "out.mp3", "--quiet"}, unchanged, "out.mp3",
         {"-S", "--vbr-new", "--quiet"}},
        // The single-argument run stores VBR quality 0; the unknown switch must not make it a second argument.
        {"an unknown switch takes no value and is no argument: the record of kovex in.wav", {"--quiet", "in.wav"},
         [](EngineConfig& c) { c.vbr_quality = 0; }, "in.mp3", {"--quiet"}},
        {"-q takes only a word that would name a file: -b128 still counts", {"-q", "-b128", "in.wav", "out.mp3"}, at_128,
         "out.mp3", {}},
        {"--ta takes \"Pop band\", without a line", {"--ta", "Pop band", "in.wav", "out.mp3"}, unchanged, "out.mp3", {}},
        {"a tag's text \"a\" occurs in the switch list and is still the title", {"--tt", "a", "in.wav", "out.mp3"},
         unchanged, "out.mp3", {}},
        {"a tag's text never counts for switches: -b128 is a title", {"--tt", "-b128", "in.wav", "out.mp3"}, unchanged,
         "out.mp3", {}},
        {"a tag's text \"-\" is no standard input", {"--tc", "-", "in.wav", "out.mp3"}, unchanged, "out.mp3", {}},
        {"a tag switch at the end, with nothing to take", {"in.wav", "out.mp3", "--tt"}, unchanged, "out.mp3", {}},
    };
    // A fresh ProgramFolder per case keeps one case's MP3 or record from being counted in the
    // next. An ASSERT failure ends the whole test, not just this case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ProgramFolder folder(Engine::fake);
        kt::write_file(folder.dir.file("in.wav"), kt::wav_file({}, kt::counting_samples(8820)));
        RunOptions options;
        // The fake engine writes its settings record to this path, which is read back below.
        options.env = {{"FAKE_ENGINE_RECORD", folder.dir.file("record.bin")}};
        RunResult result = kt::run_program(folder.program, c.args, options);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.err, ignoring(c.ignored));
        // The expected record starts from the defaults, and the case's function applies what its
        // known switches ask for.
        EngineConfig expected = kt::default_record();
        c.expect(expected);
        const std::string record = kt::read_file(folder.dir.file("record.bin"));
        // Uses EXPECT_TRUE on == rather than EXPECT_EQ, so that a mismatch prints
        // record_differences instead of two binary strings.
        EXPECT_TRUE(record == bytes_of(expected)) << kt::record_differences(record, bytes_of(expected));
        // Exactly one MP3 must appear. For {"in.wav", "-gui"} that file is in.mp3, which shows
        // -gui was taken as neither the output name nor a second argument.
        EXPECT_EQ(mp3_files(folder.dir.path()), std::set<std::string>{c.output});
    }
}

// Both runs share one folder. The first, with the ./ prefix, must succeed; the second, without it,
// must fail.
TEST(UnknownSwitches, FileWhoseNameBeginsWithADashIsGivenWithItsFolder) {
    // -mm.wav alone is an unknown switch; ./-mm.wav is a file, and holds no -mm.
    ProgramFolder folder(Engine::fake);
    kt::write_file(folder.dir.file("-mm.wav"), kt::wav_file({}, kt::counting_samples(8820)));
    RunOptions options;
    options.env = {{"FAKE_ENGINE_RECORD", folder.dir.file("record.bin")}};
    RunResult result = kt::run_program(folder.program, {"-GUI", "./-mm.wav"}, options);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    // A default record shows that "-mm" inside the path was never read as a switch.
    EXPECT_EQ(kt::read_file(folder.dir.file("record.bin")), kt::default_record_bytes()) << "-mm took effect";
    // The output drops the "./" and the ".wav": ./-mm.wav gives -mm.mp3 beside the input.
    EXPECT_EQ(mp3_files(folder.dir.path()), std::set<std::string>{"-mm.mp3"});

    // Without the folder, the word begins with a dash and is reported as an unknown switch. With
    // no input name left, the run must exit with status 255 and print the usage line on standard
    // output.
    RunResult as_a_word = kt::run_program(folder.program, {"-GUI", "-mm.wav"});
    EXPECT_EQ(as_a_word.status, 255);
    EXPECT_EQ(as_a_word.out, "Cannot accept kovex [switches]");
    EXPECT_EQ(as_a_word.err, ignoring({"-mm.wav"}));
}

TEST(UnknownSwitches, RealEngineWritesWhatTheKnownSwitchesAskFor) {
    // The same bytes as LAME's own encoder given only the switches kovex knows.
    const struct {
        std::vector<std::string> args;
        std::string lame_switches;
    } cases[] = {
        {{"--quiet", "-b", "128", "in.wav", "out.mp3"}, "-b 128 -m j"},
        {{"--nohist", "--pad-id3v2", "-q", "2", "--noreplaygain", "-V", "4", "in.wav", "out.mp3"},
         "-V 4 -b 32 -B 256 -m j"},
        {{"in.wav", "out.mp3", "-b", "128", "--disptime", "1"}, "-b 128 -m j"},
        {{"--gain", "1.5", "--buffer-constraint", "maximum", "in.wav", "out.mp3"}, "-b 192 -m j"},
        {{"--lowpass", "19", "--scale", "0.9", "in.wav", "out.mp3"}, "-b 192 -m j"},
    };
    for (const auto& c : cases) {
        // These cases have no why, so the trace shows the first two arguments.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " ...");
        ProgramFolder folder(Engine::real);
        kt::write_file(folder.dir.file("in.wav"), kt::wav_file({}, kt::music_samples(66666, 2, 44100)));
        RunResult result = kt::run_program(folder.program, c.args);
        ASSERT_EQ(result.status, 0) << result.err;
        // The reference lame runs in the same folder with --quiet and --noreplaygain. A nonzero
        // status, for example when lame is not installed, ends the test.
        ASSERT_EQ(kt::shell("cd " + folder.dir.path() + " && lame --quiet " + c.lame_switches +
                            " --noreplaygain in.wav peer.mp3"),
                  0);
        EXPECT_TRUE(kt::read_file(folder.dir.file("out.mp3")) == kt::read_file(folder.dir.file("peer.mp3")))
            << "the files differ";
        // Exactly these two files must exist, so no MP3 may be named after an unknown switch or
        // its value.
        EXPECT_EQ(mp3_files(folder.dir.path()), (std::set<std::string>{"out.mp3", "peer.mp3"}));
    }
}

// Replacing the extension only looks at the last part of the path. a.wav and a.wave both become
// a.mp3, a.01 gets .mp3 appended, and a name without a dot gets .mp3 even when its folder's name
// holds one.
TEST(OutputNames, DotsInFolderNamesAreNoExtension) {
    // Before, the dot of "take.2/" counted, and take.mp3 beside the folder was overwritten.
    const struct {
        const char* why;
        std::string input;               // created in the program's folder
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {"a dot three characters from the end, in the folder", "take.2/a", {"-GUI", "take.2/a"}, "take.2/a.mp3"},
        {"a dot four characters from the end, in the folder", "disc.1/ab", {"-GUI", "disc.1/ab"}, "disc.1/ab.mp3"},
        {"a given output in such a folder", "in.wav", {"-GUI", "in.wav", "take.2/b"}, "take.2/b.mp3"},
        {"the file's own extension is still replaced", "take.2/a.wav", {"-GUI", "take.2/a.wav"}, "take.2/a.mp3"},
        {"four characters after the file's dot too", "take.2/a.wave", {"-GUI", "take.2/a.wave"}, "take.2/a.mp3"},
        {"two characters after the file's dot: appended", "take.2/a.01", {"-GUI", "take.2/a.01"}, "take.2/a.01.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ProgramFolder folder(Engine::fake);
        // Both dotted folders are created for every case, whichever one the case uses, because
        // writing an input such as take.2/a needs the folder to exist.
        fs::create_directory(folder.dir.file("take.2"));
        fs::create_directory(folder.dir.file("disc.1"));
        kt::write_file(folder.dir.file(c.input), kt::wav_file({}, kt::counting_samples(4410)));
        // This decoy is the file that "take.2/a" would map to if the folder's dot counted as the
        // extension. The last check proves its text survives.
        kt::write_file(folder.dir.file("take.mp3"), "an earlier run's MP3");
        RunResult result = kt::run_program(folder.program, c.args);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        // The progress line must name the chosen output after " to ", for example " to
        // take.2/a.mp3\n".
        EXPECT_NE(result.out.find(" to " + c.output + "\n"), std::string::npos) << result.out;
        // Only the decoy and the expected output may exist, so no MP3 lands beside the folder or
        // under another name.
        EXPECT_EQ(mp3_files(folder.dir.path()), (std::set<std::string>{"take.mp3", c.output}));
        EXPECT_EQ(kt::read_file(folder.dir.file("take.mp3")), "an earlier run's MP3");
    }
}

}  // namespace
