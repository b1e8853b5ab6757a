/*
 * Tests the argument handling of the command line: joining switch words into a bounded switch
 * text, matching whole switch spellings in it, telling input and output names apart from switches
 * and their values, building a run request, deriving output names and checking name lengths. Each
 * test turns a vector of strings into an argv-style array of pointers to those strings' buffers,
 * so the strings must outlive every call that reads the array. Tests that need an installed lame
 * skip themselves when the command is not found.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decisions/command_line.h"
#include "decisions/output_naming.h"
#include "stages/console_output.h"
#include "support/test_support.h"

namespace {

// The pointers point into the strings held by args, which stays alive for the whole call. The text
// is pre-filled with 'x' so that any byte build_command_text leaves unwritten shows up in the
// checks that follow.
CommandText command_text_of(const std::vector<std::string>& args) {
    std::vector<const char*> pointers;
    for (const auto& arg : args) pointers.push_back(arg.c_str());
    CommandText text;
    std::memset(text.text, 'x', sizeof text.text);  // what lies past the end must be cleared
    build_command_text(static_cast<int>(pointers.size()), pointers.data(), text);
    return text;
}

// The file names in.wav and out.mp3 leave no trace in the text. "-b" and "128" are joined into
// "-b128", and "-V2" is appended straight after it.
TEST(CommandText, JoinsTheSwitchArgumentsOnlyWithoutSeparators) {
    CommandText text = command_text_of({"in.wav", "-b", "128", "out.mp3", "-V2"});
    EXPECT_STREQ(text.text, "-b128-V2");
    EXPECT_TRUE(text.complete);
    // Because of the 'x' fill, a NUL in the buffer's last byte shows that the unused tail was
    // written over and not left as it was.
    EXPECT_EQ(text.text[sizeof text.text - 1], '\0');
}

// The two lengths sit on either side of the capacity. At the boundary the complete flag must go
// false, so that a caller can refuse the run instead of running with a shortened switch text.
TEST(CommandText, SwitchesThatDoNotFitAreNotDroppedInSilence) {
    struct Case {
        std::size_t characters;
        bool complete;
        const char* why;
    } cases[] = {
        {299, true, "the text's capacity"},
        {300, false, "one character more: the run must be refused, not run without it"},
    };
    for (const Case& c : cases) {
        // Words of "-b128" (5 characters each) and "-GUI" (4) to reach the length.
        std::vector<std::string> args(c.characters / 5, "-b128");
        if (c.characters % 5 == 4) args.push_back("-GUI");
        args.push_back("in.wav");
        CommandText text = command_text_of(args);
        EXPECT_EQ(text.complete, c.complete) << c.why;
        // The length stays within kCommandTextCapacity even when complete is false.
        EXPECT_LE(std::strlen(text.text), kCommandTextCapacity) << c.why;
    }
}

// switch_present only matches a spelling that stands as a whole entry in the text. A piece of a
// longer spelling does not match, a value outside its table drops its switch, and neither file
// names nor tag texts take part.
TEST(CommandText, ASwitchIsPresentOnlyAsAWholeSpelling) {
    struct Case {
        std::vector<std::string> args;
        const char* spelling;
        bool present;
        const char* why;
    } cases[] = {
        {{"-b", "128", "in.wav"}, "-b128", true, "a switch and its value as two words form one spelling"},
        {{"-b128", "in.wav"}, "-b128", true, "the same spelling as one word"},
        {{"in.wav", "out.mp3", "-V2"}, "-V2", true, "a switch after the file names"},
        {{"-b320", "in.wav"}, "-b32", false, "a shorter spelling inside a longer one is not given"},
        {{"-b", "144", "in.wav"}, "-b", false, "a value outside the table takes its switch with it"},
        {{"-b", "144", "in.wav"}, "-b144", false, "and forms no spelling"},
        {{"-b", "in.wav"}, "-b", true, "a switch whose next word is no value stands alone"},
        {{"--preset", "standard", "in.wav"}, "-p", false, "--preset holds -p, yet asks for no CRC"},
        {{"-B320-vbr", "in.wav"}, "-vbr", false, "a run of spellings in one word is no spelling"},
        {{"in.wav", "-private"}, "-p", false, "lower-case -private is no switch"},
        {{"-PRIVATE", "in.wav"}, "-p", false, "case matters"},
        {{"live-rec.wav"}, "-r", false, "a spelling inside a file name takes no part"},
        {{"in-", "rec.wav"}, "-r", false, "nor one across the join of two names"},
        {{"in.wav", "-gui"}, "-GUI", false, "-gui is not -GUI"},
        {{"--tt", "-b128", "in.wav"}, "-b128", false, "a tag's text never counts, whatever it spells"},
        {{"-b32", "0", "in.wav"}, "-b320", false, "a word after a whole spelling is not joined on"},
        {{"-", "-"}, "-", false, "a lone - is a file name"},
    };
    // Each case builds its own text, so nothing carries over from one case to the next.
    for (const Case& c : cases) {
        CommandText text = command_text_of(c.args);
        EXPECT_EQ(switch_present(text, c.spelling), c.present) << c.why;
    }
}

// raw_input_requested has to find the -r switch on its own while ignoring the "-r" that every
// --resample spelling and some file names contain.
TEST(CommandText, RawInputIsAnROfItsOwn) {
    struct Case {
        std::vector<std::string> args;
        bool raw;
        const char* why;
    } cases[] = {
        {{"-r", "in.raw"}, true, "the switch itself"},
        {{"--resample22050", "in.wav"}, false, "every resample spelling holds -r"},
        {{"--resample", "22.05", "in.wav"}, false, "the short spelling given as two arguments"},
        {{"--resample48", "-r", "in.raw"}, true, "-r beside a resample switch"},
        {{"-r", "--resample16", "in.raw"}, true, "-r before a resample switch"},
        {{"party-remix48.wav"}, false, "a name is no switch"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raw_input_requested(command_text_of(c.args)), c.raw) << c.why;
    }
}

TEST(KnownSpellings, AreWholeSwitchWordsOnly) {
    // The 78 spellings kovex has always known, written one after another.
    const std::string seed_spellings =
        "-b32 -b40 -b48 -b56 -b64 -b80 -b96 -b112 -b128 -b160 -b192 -b224 -b256 -b320 "
        "-B32 -B40 -B48 -B56 -B64 -B80 -B96 -B112 -B128 -B160 -B192 -B224 -B256 -B320 "
        "-vbr -V0 -V1 -V2 -V3 -V4 -V5 -V6 -V7 -V8 -V9 -s32000 -s44100 -s48000 -ms -mj -mm -md "
        "-p -c -o -PRIVATE -PROG1 -PROG2 -r -q0 -GUI --nores "
        "--resample8 --resample8000 --resample11.025 --resample11025 --resample12 --resample12000 "
        "--resample16 --resample16000 --resample22.05 --resample22050 --resample24 --resample24000 "
        "--resample32 --resample32000 --resample44.1 --resample44100 --resample48 --resample48000 "
        "-h --ABR --abr --strictly-enforce-ISO";
    // The loop cuts the list at single spaces. When find returns npos the last word runs to the
    // end of the string, and start = end + 1 then moves past the size, which ends the loop.
    std::size_t count = 0;
    for (std::size_t start = 0; start < seed_spellings.size();) {
        std::size_t end = seed_spellings.find(' ', start);
        if (end == std::string::npos) end = seed_spellings.size();
        std::string spelling = seed_spellings.substr(start, end - start);
        EXPECT_TRUE(known_spelling(spelling.c_str())) << spelling;
        ++count;
        start = end + 1;
    }
    // The count catches a list that has lost or gained a word without any EXPECT_TRUE failing.
    EXPECT_EQ(count, 78u);
    // These words show that known_spelling tests whole switch words against the table and does not
    // search inside the joined run of spellings. A value switch with no value and LAME's extra
    // switches count as known; tag switches and fragments do not.
    struct Case {
        const char* word;
        bool known;
        const char* why;
    } cases[] = {
        {"-b", true, "a value switch without its value"},
        {"--preset", true, "LAME's presets are known now"},
        {"--help", true, "asks for the help pages"},
        {"--version", true, "asks for the versions"},
        {"-q5", true, "LAME's qualities are accepted and change nothing, as -q0 always was"},
        {"sample", false, "a word inside the run of spellings is no spelling"},
        {"a", false, "nor a single letter of it"},
        {"1", false, "nor a digit"},
        {"", false, "nor the empty word"},
        {"-b3", false, "nor a piece of a spelling"},
        {"-B320-vbr", false, "nor two spellings in one word"},
        {"-b144", false, "a bitrate outside the table"},
        {"--tt", false, "a tag switch is a switch of its own kind"},
        {"--lowpass", false, "a switch of LAME's that kovex steps over"},
    };
    for (const Case& c : cases) EXPECT_EQ(known_spelling(c.word), c.known) << c.why;
}

// input_index and output_index are positions in the argument array. An output index equal to the
// input index means the output is named after the input. For example,
// {"-b","128","in.wav","-V","2","out.mp3"} gives 2 and 2, because a switch after the input ends
// the naming and out.mp3 names nothing.
TEST(ClassifyArguments, PicksInputAndOutputNames) {
    struct Case {
        std::vector<std::string> args;
        NamingOutcome outcome;
        int input;
        int output;
        const char* why;
    } cases[] = {
        {{"in.wav"}, NamingOutcome::named, 0, 0, "output named after the input"},
        {{"in.wav", "out.mp3"}, NamingOutcome::named, 0, 1, "both names given"},
        {{"in.wav", "out.mp3", "-b", "128"}, NamingOutcome::named, 0, 1, "switches after the names"},
        {{"in.wav", "-b", "128", "out.mp3"}, NamingOutcome::named, 0, 0, "a switch as A2: out.mp3 names nothing"},
        {{"-b", "128", "in.wav", "out.mp3"}, NamingOutcome::named, 2, 3, "leading switch and its value skipped"},
        {{"-b", "128", "in.wav", "-V", "2", "out.mp3"}, NamingOutcome::named, 2, 2, "switch after the input"},
        {{"-b128", "in.wav"}, NamingOutcome::named, 1, 1, "no output after the input"},
        {{"-GUI"}, NamingOutcome::refused_switch, -1, -1, "a single switch"},
        {{"-h"}, NamingOutcome::refused_switch, -1, -1, "there is no help switch"},
        {{"sample"}, NamingOutcome::named, 0, 0, "a name that occurs inside the run of spellings is a name"},
        {{"in.wav", "sample"}, NamingOutcome::named, 0, 1, "so it names the output"},
        {{"in.wav", "a"}, NamingOutcome::named, 0, 1, "a single letter names the output too"},
        {{"in.wav", "1"}, NamingOutcome::named, 0, 1, "and a digit that follows no value switch"},
        {{""}, NamingOutcome::empty_argument, -1, -1, "an empty word is refused"},
        {{"in.wav", ""}, NamingOutcome::empty_argument, -1, -1, "wherever it stands"},
        {{"--tt", "", "in.wav"}, NamingOutcome::named, 2, 2, "but an empty tag text is a text"},
        {{"-b", "144", "in.wav", "out.mp3"}, NamingOutcome::named, 2, 3, "a value outside the table is no name"},
        {{"-b", "144", "in.wav"}, NamingOutcome::named, 2, 2, "nor is it the input"},
        {{"in.wav", "-b", "100", "out.mp3"}, NamingOutcome::named, 0, 3, "an ignored pair stands between no names"},
        {{"-V", "10", "in.wav"}, NamingOutcome::named, 2, 2, "-V 10 is ignored whole"},
        {{"-V", "in.wav", "out.mp3"}, NamingOutcome::named, 1, 2, "a name is no value: -V stands alone"},
        {{"-m", "j", "in.wav"}, NamingOutcome::named, 2, 2, "-m takes one letter"},
        {{"-m", "in.wav"}, NamingOutcome::named, 1, 1, "and no name"},
        {{"-b32", "0", "in.wav"}, NamingOutcome::named, 1, 2, "0 after a whole spelling is a name, not the end of -b320"},
        {{"st.wav", "--nogapout", "outdir"}, NamingOutcome::named, 0, 0, "LAME's --nogapout takes a folder"},
        {{"--gain", "1.5", "in.wav", "out.mp3"}, NamingOutcome::named, 2, 3, "LAME's --gain takes a number"},
        {{"--gain", "-3", "in.wav", "out.mp3"}, NamingOutcome::named, 2, 3, "even a negative one"},
        {{"--buffer-constraint", "maximum", "in.wav"}, NamingOutcome::named, 2, 2, "and a word"},
        {{"--abr", "128", "in.wav", "out.mp3"}, NamingOutcome::named, 2, 3, "--abr is known, and takes a value as in LAME"},
        {{"--preset", "standard", "in.wav"}, NamingOutcome::named, 2, 2, "a preset's name is no file name"},
        {{"--preset", "in.wav"}, NamingOutcome::named, 1, 1, "nor is a file name a preset"},
        {{"--preset", "fast", "standard", "in.wav"}, NamingOutcome::named, 3, 3, "LAME's 'fast' before a preset"},
        {{"--preset", "cbr", "192", "in.wav"}, NamingOutcome::named, 3, 3, "'cbr' takes its bitrate along"},
        {{"-b", "128"}, NamingOutcome::refused_switches, -1, -1, "the value 128 is in the switch list too"},
        {{"in.wav", "-gui"}, NamingOutcome::named, 0, 0, "-gui is an unknown switch, not the output's name"},
        {{"-", "out.mp3"}, NamingOutcome::named, 0, 1, "- is standard input, not a switch"},
        {{"in.wav", "-"}, NamingOutcome::named, 0, 1, "- is standard output"},
        {{"-GUI", "-", "-"}, NamingOutcome::named, 1, 2, "both standard streams"},
        {{"-"}, NamingOutcome::named, 0, 0, "standard input, and standard output named after it"},
        {{"--quiet", "in.wav", "out.mp3"}, NamingOutcome::named, 1, 2, "an unknown switch names no file"},
        {{"in.wav", "--quiet", "out.mp3"}, NamingOutcome::named, 0, 2, "nor does it stand between the names"},
        {{"--ta", "Pop band", "in.wav", "out.mp3"}, NamingOutcome::named, 2, 3, "a tag's text is no file name"},
        {{"--tt", "a", "in.wav"}, NamingOutcome::named, 2, 2, "not even one that is in the switch list"},
        {{"--lowpass", "19", "in.wav", "out.mp3"}, NamingOutcome::named, 2, 3, "the value of an unknown switch"},
        {{"-q", "10", "in.wav", "out.mp3"}, NamingOutcome::named, 2, 3, "-q's value outside its table"},
        {{"-q", "2", "in.wav", "out.mp3"}, NamingOutcome::named, 2, 3, "a value in the switch list stays a switch"},
        {{"in.wav", "out.mp3", "-b", "128", "--disptime", "1"}, NamingOutcome::named, 0, 1, "switches after the names"},
        {{"--quiet"}, NamingOutcome::refused_switch, -1, -1, "an unknown switch alone names no file"},
        {{"--preset", "extreme"}, NamingOutcome::refused_switches, -1, -1, "nor does a switch and its value"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> pointers;
        for (const auto& arg : c.args) pointers.push_back(arg.c_str());
        ArgumentChoice choice = classify_arguments(static_cast<int>(pointers.size()), pointers.data());
        EXPECT_EQ(choice.outcome, c.outcome) << c.why;
        // The indices are only checked for a named outcome. Refusals carry -1 in the table, but
        // that is not tested.
        if (c.outcome == NamingOutcome::named) {
            EXPECT_EQ(choice.input_index, c.input) << c.why;
            EXPECT_EQ(choice.output_index, c.output) << c.why;
        }
    }
}

// decide_command_line fills a whole RunRequest. The cases show that tags_from_input holds only for
// an input read by name: standard input and raw input (-r) turn it off, and so does --notags given
// as a whole word anywhere outside a tag's text.
TEST(CommandLine, NoTagsIsAWholeWordAndTheInputsTagsComeOnlyFromAFileByName) {
    // "--notags" holds "-n" and "-no": in the switch text it could one day pass
    // the test of another switch, so it never goes there, and only the whole word counts.
    struct Case {
        std::vector<std::string> args;
        bool no_tags;
        bool tags_from_input;
        const char* unknown;  // the unknown switch reported, or ""
        const char* why;
    } cases[] = {
        {{"in.wav"}, false, true, "", "a file by name carries its tags"},
        {{"--notags", "in.wav"}, true, false, "", "--notags before the names"},
        {{"in.wav", "out.mp3", "--notags"}, true, false, "", "and after them"},
        {{"--notag", "in.wav"}, false, true, "--notag", "a word short is an unknown switch"},
        {{"-notags", "in.wav"}, false, true, "-notags", "so is one dash"},
        {{"--tt", "--notags", "in.wav"}, false, true, "", "a tag's text is only text"},
        {{"-", "out.mp3"}, false, false, "", "standard input is read once, as it comes: no tags"},
        {{"-r", "in.raw"}, false, false, "", "raw samples have no container to carry tags"},
        {{"--resample", "22.05", "in.wav"}, false, true, "", "an -r inside --resample asks for no raw input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<const char*> pointers;
        for (const auto& arg : c.args) pointers.push_back(arg.c_str());
        // The request is value-initialised so that each case starts with empty fields and an empty
        // ignored list.
        RunRequest request{};
        ASSERT_EQ(decide_command_line(static_cast<int>(pointers.size()), pointers.data(), request),
                  NamingOutcome::named);
        EXPECT_EQ(request.no_tags, c.no_tags);
        EXPECT_EQ(request.tags_from_input, c.tags_from_input);
        // Only the first ignored word is compared, and "" stands for an empty list.
        std::string unknown = request.ignored.empty() ? "" : request.ignored.front().word;
        EXPECT_EQ(unknown, c.unknown);
        EXPECT_EQ(std::string(command_text_of(c.args).text).find("notags"), std::string::npos);
    }
}

// derived_output_length must predict exactly the length that derive_output_name then writes. This
// lets a caller check the fit before the rewrite. Traced: in "a..wav" the dot fifth from the end
// is at index 1, so "a" is kept and ".mp3" added.
TEST(OutputNaming, GivesTheNameItsExtension) {
    struct Case {
        const char* before;
        const char* after;
        const char* why;
    } cases[] = {
        {"in.wav", "in.mp3", "three-character extension replaced"},
        {"music/in.wav", "music/in.mp3", "folders stay"},
        {"IN.WAV", "IN.mp3", "the old extension's case plays no part"},
        {"in.wave", "in.mp3", "four-character extension replaced"},
        {"my.song", "my.mp3", "any four characters after a dot"},
        {"song.mp3", "song.mp3", "unchanged"},
        {"a..wav", "a.mp3", "the fifth-from-end dot is tested first"},
        {"a.b.c", "a.mp3", "the dot fourth from the end"},
        {".wav", ".mp3", "only the fourth-from-end test can hold"},
        {"a.b", "a.b.mp3", "three characters or fewer: appended"},
        {"track.01", "track.01.mp3", "two characters after the dot: appended"},
        {"x.tar.gz", "x.tar.gz.mp3", "no dot in a tested position"},
        {"song", "song.mp3", "no dot at all"},
        {"take.2/a", "take.2/a.mp3", "a dot in a folder name is no extension"},
        {"take.2/a.wav", "take.2/a.mp3", "the extension of the last part is replaced"},
        {"dir.wave/ab", "dir.wave/ab.mp3", "not even one four characters from the end"},
        {"-", "-", "standard output keeps its name"},
        {"", ".mp3", "nothing before the name is read"},
    };
    for (const Case& c : cases) {
        // The zeroed buffer has one byte past kNameCapacity for the terminator, and the rewrite
        // happens in place inside it.
        char name[kNameCapacity + 1] = {};
        std::strcpy(name, c.before);
        EXPECT_EQ(derived_output_length(c.before), std::strlen(c.after)) << c.why;
        derive_output_name(name);
        EXPECT_STREQ(name, c.after) << c.why;
    }
}

// The cases set the limit at 254 characters. A 251-'a' name with ".wav" is 255 characters and is
// refused. An output of 250 'o' has no dot, so ".mp3" is appended, giving 254, which is accepted;
// one 'o' more gives 255.
TEST(AcceptFileNames, RefusesNamesThatDoNotFitTheirFields) {
    struct Case {
        std::vector<std::string> args;
        bool accepted;
        const char* why;
    } cases[] = {
        {{std::string(250, 'a') + ".wav"}, true, "254 characters, replaced extension keeps the length"},
        {{std::string(251, 'a') + ".wav"}, false, "255 characters do not fit the field"},
        {{"in.wav", std::string(250, 'o')}, true, "250 + .mp3 is exactly 254"},
        {{"in.wav", std::string(251, 'o')}, false, "251 + .mp3 would be 255"},
        {{"in.wav", std::string(255, 'o') + ".mp3"}, false, "259 characters"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> pointers;
        for (const auto& arg : c.args) pointers.push_back(arg.c_str());
        FileNames names{};
        CommandText command_text = command_text_of(c.args);
        // Standard output is captured so that the refusal message is compared exactly, and an
        // accepted run must print nothing at all.
        testing::internal::CaptureStdout();
        NamingOutcome outcome =
            accept_file_names(static_cast<int>(pointers.size()), pointers.data(), command_text, names);
        if (outcome != NamingOutcome::named) show_command_line_refusal(outcome);
        bool accepted = outcome == NamingOutcome::named;
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(accepted, c.accepted) << c.why;
        EXPECT_EQ(printed, c.accepted ? "" : "Cannot accept kovex [file name too long]") << c.why;
        // Even after a refusal, the output field never holds more than kNameCapacity characters.
        EXPECT_LE(std::strlen(names.output_name), kNameCapacity) << c.why;
    }
}

// args and request are static so that the words the request points into stay alive after return.
// Each call assigns args again, so a request returned earlier should be read before the next
// request_of call. Pass outcome to receive decide_command_line's result as well.
RunRequest request_of(const std::vector<std::string>& given, NamingOutcome* outcome = nullptr) {
    // The request points into the words, as into argv, so they outlive it.
    static std::vector<std::string> args;
    args = given;
    std::vector<const char*> pointers;
    for (const auto& arg : args) pointers.push_back(arg.c_str());
    static RunRequest request;
    NamingOutcome got = decide_command_line(static_cast<int>(pointers.size()), pointers.data(), request);
    if (outcome != nullptr) *outcome = got;
    return request;
}

// The lines on standard error, as the console stage would print them.
std::string ignored_lines(const RunRequest& request) {
    // Builds the expected lines from the ignored list. An entry with a null value is an unknown
    // switch; otherwise the switch, its value and the valid range follow. For example,
    // {"-b","7",bitrates} becomes "  Ignoring -b 7: valid bitrates are ..." with a line feed.
    std::string lines;
    for (const IgnoredWord& word : request.ignored) {
        lines += std::string("  Ignoring ") + (word.value == nullptr ? "unknown switch " : "") + word.word;
        if (word.value != nullptr) lines += std::string(" ") + word.value + ": " + word.valid;
        lines += "\n";
    }
    return lines;
}

// In every case in.wav stays the input, so an ignored value never becomes a file name. The cases
// also show that "-V10" as one word is reported as "-V 10", and that a repeated unknown switch is
// reported only once, in the order given.
TEST(DecideCommandLine, ValuesOutsideTheirTableAreIgnoredWithTheValidOnesNamed) {
    const std::string bitrates = "valid bitrates are 32/40/48/56/64/80/96/112/128/160/192/224/256/320";
    struct Case {
        std::vector<std::string> args;
        std::string lines;
        const char* why;
    } cases[] = {
        {{"-b", "7", "in.wav"}, "  Ignoring -b 7: " + bitrates + "\n", "below the table"},
        {{"-b", "3200", "in.wav"}, "  Ignoring -b 3200: " + bitrates + "\n", "-b320 followed by a 0 of its own"},
        {{"-b", "144", "in.wav"}, "  Ignoring -b 144: " + bitrates + "\n", "a bitrate of MPEG-2 only"},
        {{"-B", "100", "in.wav"}, "  Ignoring -B 100: " + bitrates + "\n", "the maximum's table is the same"},
        {{"-V", "10", "in.wav"}, "  Ignoring -V 10: valid VBR qualities are 0 to 9\n", "-V1 followed by a 0"},
        {{"-V10", "in.wav"}, "  Ignoring -V 10: valid VBR qualities are 0 to 9\n", "the same as one word"},
        {{"-s", "22051", "in.wav"},
         "  Ignoring -s 22051: valid input sample rates are "
         "8000/11025/12000/16000/22050/24000/32000/44100/48000/64000/88200/96000/176400/192000 or the same in kHz "
         "(44.1)\n",
         "an input rate outside the table"},
        {{"-m", "f", "in.wav"}, "  Ignoring -m f: valid modes are s, j, d and m\n", "LAME's forced mid/side"},
        {{"-r", "--bitwidth", "12", "in.wav"}, "  Ignoring --bitwidth 12: valid bit widths are 8, 16, 24 and 32\n",
         "raw samples come in whole bytes of 8 to 32 bits"},
        {{"-PROG", "3", "in.wav"}, "  Ignoring -PROG 3: valid progress indicators are 1 and 2\n", "no third line"},
        {{"--resample", "20", "in.wav"},
         "  Ignoring --resample 20: valid re-sample rates are 8000/11025/12000/16000/22050/24000/32000/44100/48000 "
         "or 8/11.025/12/16/22.05/24/32/44.1/48\n",
         "no such rate"},
        {{"--preset", "phone", "in.wav"},
         "  Ignoring --preset phone: valid presets are medium, standard, extreme, insane, or an average bitrate "
         "from 8 to 320\n",
         "LAME's aliases are not kovex's"},
        {{"--preset", "7", "in.wav"},
         "  Ignoring --preset 7: valid presets are medium, standard, extreme, insane, or an average bitrate "
         "from 8 to 320\n",
         "below LAME's lowest average bitrate"},
        {{"-q", "2", "-b", "128", "--preset", "standard", "in.wav"}, "", "values in their tables say nothing"},
        {{"--quiet", "-b", "100", "--quiet", "in.wav"},
         "  Ignoring unknown switch --quiet\n  Ignoring -b 100: " + bitrates + "\n",
         "in the order given, each unknown switch once"},
        {{"--ty", "abcd", "in.wav"}, "  Ignoring --ty abcd: a year is a number from 1 to 9999\n", "a year of letters"},
        {{"--ty", "99999", "in.wav"}, "  Ignoring --ty 99999: a year is a number from 1 to 9999\n", "five digits"},
        {{"--ty", "1e3", "in.wav"}, "  Ignoring --ty 1e3: a year is a number from 1 to 9999\n", "no exponents"},
        {{"--ty", "0", "in.wav"}, "  Ignoring --ty 0: a year is a number from 1 to 9999\n", "there is no year 0"},
        {{"--tn", "abc", "in.wav"}, "  Ignoring --tn abc: a track is a number from 1 to 9999, or track/total\n",
         "a track of letters"},
        {{"--tn", "0", "in.wav"}, "  Ignoring --tn 0: a track is a number from 1 to 9999, or track/total\n",
         "tracks count from 1"},
        {{"--tn", "3/", "in.wav"}, "  Ignoring --tn 3/: a track is a number from 1 to 9999, or track/total\n",
         "a total without its number"},
        {{"--tg", "255", "in.wav"}, "  Ignoring --tg 255: a genre is a name, or a number from 0 to 191\n",
         "ID3's genre numbers end at 191"},
        {{"--ty", "1999", "--tn", "3/12", "--tg", "17", "--tg", "Drum & Bass", "in.wav"}, "", "good tag values"},
    };
    for (const Case& c : cases) {
        NamingOutcome outcome;
        RunRequest request = request_of(c.args, &outcome);
        EXPECT_EQ(outcome, NamingOutcome::named) << c.why;
        EXPECT_STREQ(request.names.input_name, "in.wav") << c.why;
        EXPECT_EQ(ignored_lines(request), c.lines) << c.why;
    }
}

TEST(DecideCommandLine, AnIgnoredPairCountsForNothing) {
    // "-b 100" once kept "-b" for the VBR rules; "-V 10" once gave quality 1.
    RunRequest request = request_of({"-b", "100", "-V", "10", "-B", "7", "in.wav", "out.mp3"});
    // With every value outside its table, no letter flag is set, the quality stays at -1 and the
    // bitrate at 0.
    EXPECT_FALSE(request.switches.bitrate_letter);
    EXPECT_FALSE(request.switches.vbr_letter);
    EXPECT_FALSE(request.switches.max_bitrate_letter);
    EXPECT_EQ(request.switches.vbr_quality, -1);
    EXPECT_EQ(request.switches.bitrate, 0);
    // The count of 3 shows that the three ignored pairs were dropped rather than counted as
    // arguments.
    EXPECT_EQ(request.argument_count, 3) << "the path and the two names";
}

TEST(DecideCommandLine, AFolderJobsCountIsNoNameInARunOfOneFile) {
    // Before counts were known words, "-j 4 in.wav" took no name from "4"; it still takes none.
    for (const char* count_switch : {"-j", "--jobs"}) {
        RunRequest request = request_of({count_switch, "4", "in.wav", "out.mp3"});
        EXPECT_STREQ(request.names.input_name, "in.wav") << count_switch;
        EXPECT_STREQ(request.names.output_name, "out.mp3") << count_switch;
        EXPECT_EQ(request.argument_count, 3) << count_switch;
        EXPECT_TRUE(request.ignored.empty()) << count_switch;
    }
}

// A year or genre that fails its check is left out as nullptr, and a valid track is kept as given.
// The artist "abcd" is kept unchanged, even though the same letters are refused as a year.
TEST(DecideCommandLine, TagValuesAreKeptAsGivenOrLeftOut) {
    RunRequest request = request_of({"--ty", "abcd", "--tn", "7/9", "--tg", "255", "--ta", "abcd", "in.wav"});
    EXPECT_EQ(request.tags.year, nullptr);
    EXPECT_STREQ(request.tags.track, "7/9");
    EXPECT_EQ(request.tags.genre, nullptr);
    EXPECT_STREQ(request.tags.artist, "abcd");
}

// The names map onto modes: medium, standard and extreme become vbr 4, 2 and 0, insane becomes cbr
// 320, and a number from 8 to 320 becomes abr. When two presets are given, the expected result is
// insane over medium and a bitrate over a name.
TEST(DecideCommandLine, PresetsAndWhatWins) {
    struct Case {
        std::vector<std::string> args;
        PresetMode mode;
        int value;
        const char* why;
    } cases[] = {
        {{"--preset", "medium", "in.wav"}, PresetMode::vbr, 4, "-V 4"},
        {{"--preset", "standard", "in.wav"}, PresetMode::vbr, 2, "-V 2"},
        {{"--preset", "extreme", "in.wav"}, PresetMode::vbr, 0, "-V 0"},
        {{"--preset", "insane", "in.wav"}, PresetMode::cbr, 320, "-b 320"},
        {{"--preset", "fast", "extreme", "in.wav"}, PresetMode::vbr, 0, "'fast' changes nothing"},
        {{"--preset", "8", "in.wav"}, PresetMode::abr, 8, "the lowest average bitrate"},
        {{"--preset", "320", "in.wav"}, PresetMode::abr, 320, "the highest"},
        {{"--preset", "321", "in.wav"}, PresetMode::none, 0, "above it"},
        {{"--preset", "cbr", "192", "in.wav"}, PresetMode::none, 0, "no constant-bitrate preset"},
        {{"--preset", "insane", "--preset", "medium", "in.wav"}, PresetMode::cbr, 320, "the later row wins"},
        {{"--preset", "128", "--preset", "standard", "in.wav"}, PresetMode::abr, 128, "a bitrate over a name"},
    };
    for (const Case& c : cases) {
        RunRequest request = request_of(c.args);
        EXPECT_EQ(request.switches.preset.mode, c.mode) << c.why;
        // The value is only checked when a mode was set, because with none it is not defined by
        // these cases.
        if (c.mode != PresetMode::none) {
            EXPECT_EQ(request.switches.preset.value, c.value) << c.why;
        }
    }
}

// --help and --version count anywhere on the line. -h counts only when no file is named, and text
// inside a tag never counts.
TEST(DecideCommandLine, HelpAndVersionRequests) {
    struct Case {
        std::vector<std::string> args;
        RunKind kind;
        const char* why;
    } cases[] = {
        {{"--help"}, RunKind::help, "the help pages"},
        {{"-h"}, RunKind::help, "-h alone"},
        {{"-h", "-GUI"}, RunKind::help, "-h with switches and no file"},
        {{"--version"}, RunKind::version, "the versions"},
        {{"in.wav", "--help"}, RunKind::help, "--help wherever it stands"},
        {{"-h", "in.wav"}, RunKind::encode, "with a file -h is LAME's quality switch"},
        {{"--tt", "--help", "in.wav"}, RunKind::encode, "a title that reads --help"},
        {{"in.wav"}, RunKind::encode, "a plain run"},
    };
    for (const Case& c : cases) EXPECT_EQ(request_of(c.args).kind, c.kind) << c.why;
}

// The value switches `lame --longhelp` lists: a switch at the start of a line,
// then its argument as <...>, or as one lower-case word after a single space.
std::set<std::string> lame_longhelp_value_switches() {
    // An empty set is returned if the pipe cannot be opened. The caller then fails on its size
    // check instead of passing.
    std::set<std::string> found;
    // 2>&1 also collects what lame writes to standard error, since the pipe reads only standard
    // output.
    FILE* pipe = popen("lame --longhelp 2>&1", "r");
    if (pipe == nullptr) return found;
    std::string text;
    char buffer[4096];
    // The output is read in 4096-byte pieces until fread returns 0, at end of file or on error.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
    pclose(pipe);
    // Capture group 1 is the switch. The "\s{2,}" after a lower-case word requires the gap that
    // separates the argument column from the description, so a description word that follows after
    // a single space is not taken for an argument.
    const std::regex value_switch(R"(^\s+(-{1,2}[A-Za-z][\w-]*)(?: ([a-z]+)\s{2,}|\s*<[^>]*>))");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, value_switch)) found.insert(match[1]);
    }
    return found;
}

TEST(LameValueSwitches, AreThoseLameLists) {
    if (std::system("command -v lame >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
    std::set<std::string> listed = lame_longhelp_value_switches();
    // Finding 20 or fewer switches points to changed help output rather than to a wrong table.
    ASSERT_GT(listed.size(), 20u) << "lame --longhelp no longer reads as expected";
    // --nogap's words are input files, which kovex takes one at a time.
    listed.erase("--nogap");
    // The check runs in both directions: every switch lame lists must take a value word, and every
    // table row marked longhelp must be listed.
    for (const std::string& name : listed) EXPECT_TRUE(takes_value_word(name.c_str())) << name;
    for (std::size_t i = 0; i < kLameValueSwitchCount; ++i) {
        const LameValueSwitch& row = kLameValueSwitches[i];
        if (row.source == LameSource::longhelp) {
            EXPECT_EQ(listed.count(row.name), 1u) << row.name << " is not listed";
        }
    }
}

// These rows are not in the long help, so lame itself is run with each one followed by "1". An
// exit status of 0 shows that lame took the "1" as its value.
TEST(LameValueSwitches, LameTakesAValueAfterThoseItDoesNotList) {
    if (std::system("command -v lame >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
    // A tenth of a second; lame reads it and writes nowhere.
    kt::ScratchDir scratch;
    const std::string wav = scratch.file("in.wav");
    kt::write_file(wav, kt::wav_file({}, kt::counting_samples(4410)));
    for (std::size_t i = 0; i < kLameValueSwitchCount; ++i) {
        const LameValueSwitch& row = kLameValueSwitches[i];
        if (row.source != LameSource::lame) continue;
        const std::string command = std::string("lame --quiet ") + row.name + " 1 " + wav + " /dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << row.name;
    }
}

}  // namespace
