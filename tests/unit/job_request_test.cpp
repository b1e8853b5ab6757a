// The folder job's decisions: its words split once, which files are audio,
// where each MP3 goes, the skip rule, and what its screen says of a run's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decisions/job_request.h"
#include "decisions/job_screen.h"

namespace {

std::vector<const char*> pointers(const std::vector<std::string>& words) {
    std::vector<const char*> out;
    for (const std::string& word : words) out.push_back(word.c_str());
    return out;
}

std::vector<std::string> strings(const std::vector<const char*>& words) {
    return std::vector<std::string>(words.begin(), words.end());
}

// Checks is_folder_job alone. The cases expect true only when some word is exactly --outdir and
// that word is not the text taken by a tag switch such as --tt. A longer word, or LAME's
// --out-dir, leaves the line a single run.
TEST(JobRequest, OnlyAWholeOutdirSwitchWordMakesAFolderJob) {
    // Each case holds a reason printed on failure, the words after the program's path, and whether
    // they make a folder job.
    const struct {
        const char* why;
        std::vector<std::string> words;
        bool job;
    } kCases[] = {
        {"the switch word", {"-b", "128", "--outdir", "out", "Music"}, true},
        {"after the names", {"Music", "--outdir", "out"}, true},
        {"a longer word is an unknown switch, as today", {"--outdirs", "out", "in.wav"}, false},
        {"LAME's --out-dir is another switch", {"--out-dir", "out", "in.wav"}, false},
        {"the text of a tag switch is a title, not a switch", {"--tt", "--outdir", "in.wav", "out.mp3"}, false},
        {"-j and --force alone mean what they mean today", {"-j", "2", "--force", "in.wav"}, false},
    };
    for (const auto& test : kCases) {
        // The pointers look into test.words, which stays alive for this pass of the loop, so the
        // view is valid while is_folder_job reads it.
        const std::vector<const char*> words = pointers(test.words);
        EXPECT_EQ(is_folder_job(static_cast<int>(words.size()), words.data()), test.job) << test.why;
    }
}

// Checks how decide_job_request divides accepted words. The job's own words go into its fields:
// --outdir and its folder, -j or --jobs and a count, and --force. Names go into inputs. Every
// other word goes, in order, into passed_words. -GUI both sets gui and is passed on.
TEST(JobRequest, TheWordsSplitIntoTheJobsOwnTheInputsAndThosePassedOn) {
    const struct {
        const char* why;
        std::vector<std::string> words;
        const char* folder;
        // Stays 0 when neither -j nor --jobs is given, as the first case shows.
        unsigned jobs;
        bool force;
        bool gui;
        std::vector<std::string> inputs;
        std::vector<std::string> passed;
        // Each unknown switch is listed once even when it appears twice. LAME's value switches
        // such as --lowpass are listed here, and their value still goes to passed_words.
        std::vector<std::string> unknown;
    } kCases[] = {
        {"switches before and after, two inputs",
         {"-b", "128", "--outdir", "out", "Music", "-mj", "Extra/x.wav"}, "out", 0, false, false,
         {"Music", "Extra/x.wav"}, {"-b", "128", "-mj"}, {}},
        {"-j and its count, --force, -GUI",
         {"--force", "-j", "3", "--outdir", "out", "-GUI", "Music"}, "out", 3, true, true, {"Music"}, {"-GUI"}, {}},
        {"--jobs, the largest count", {"--jobs", "256", "--outdir", "o", "M"}, "o", 256, false, false, {"M"}, {}, {}},
        // A folder or a count that looks like a switch is still the job's.
        {"values that spell switches", {"--outdir", "-b128", "-j", "2", "M"}, "-b128", 2, false, false, {"M"}, {}, {}},
        {"tag switches and their text pass on, even a text that spells a job word",
         {"--tt", "--force", "--ta", "Artist Name", "--outdir", "out", "M"}, "out", 0, false, false, {"M"},
         {"--tt", "--force", "--ta", "Artist Name"}, {}},
        {"an unknown switch passes on and is named once",
         {"--nope", "--outdir", "out", "--nope", "M"}, "out", 0, false, false, {"M"}, {"--nope", "--nope"},
         {"--nope"}},
        {"a LAME value switch keeps its value, and is named as a single run names it",
         {"--lowpass", "16", "--outdir", "out", "M"}, "out", 0, false, false, {"M"}, {"--lowpass", "16"},
         {"--lowpass"}},
    };
    for (const auto& test : kCases) {
        const std::vector<const char*> words = pointers(test.words);
        // A fresh JobRequest for each case, so no field of one case leaks into the next.
        JobRequest job;
        // ASSERT_EQ returns from the whole test at the first refused case, so the fields below are
        // read only from an accepted request.
        ASSERT_EQ(decide_job_request(static_cast<int>(words.size()), words.data(), job), JobVerdict::accepted)
            << test.why;
        // The folder is compared as text. The fourth case shows that a folder spelling a switch,
        // such as -b128, is still taken as the folder.
        EXPECT_STREQ(job.output_folder, test.folder) << test.why;
        EXPECT_EQ(job.jobs, test.jobs) << test.why;
        EXPECT_EQ(job.force, test.force) << test.why;
        EXPECT_EQ(job.gui, test.gui) << test.why;
        EXPECT_EQ(strings(job.inputs), test.inputs) << test.why;
        EXPECT_EQ(strings(job.passed_words), test.passed) << test.why;
        EXPECT_EQ(strings(job.unknown_switches), test.unknown) << test.why;
    }
}

// Each case expects one refusal. The counts accepted are digits only, from 1 to 256: 0, 257, +2
// and a missing count are all bad_jobs. A missing or empty folder is no_output_folder. Words with
// no name are no_inputs.
TEST(JobRequest, RefusedWords) {
    const struct {
        const char* why;
        std::vector<std::string> words;
        JobVerdict verdict;
    } kCases[] = {
        {"no folder after --outdir", {"M", "--outdir"}, JobVerdict::no_output_folder},
        {"an empty folder name", {"--outdir", "", "M"}, JobVerdict::no_output_folder},
        {"no input", {"--outdir", "out", "-b", "128"}, JobVerdict::no_inputs},
        {"0 files at once", {"--outdir", "out", "-j", "0", "M"}, JobVerdict::bad_jobs},
        {"one more than the most", {"--outdir", "out", "-j", "257", "M"}, JobVerdict::bad_jobs},
        {"digits only: no sign", {"--outdir", "out", "-j", "+2", "M"}, JobVerdict::bad_jobs},
        {"no count after -j", {"--outdir", "out", "M", "-j"}, JobVerdict::bad_jobs},
    };
    for (const auto& test : kCases) {
        const std::vector<const char*> words = pointers(test.words);
        JobRequest job;
        // Only the verdict is checked; the fields of a refused request are left unread.
        EXPECT_EQ(decide_job_request(static_cast<int>(words.size()), words.data(), job), test.verdict) << test.why;
    }
}

// Checks is_audio_name. Only the text after the last dot counts as the extension, compared without
// regard to case (01.FLAC is audio). A name whose only dot is its first character has no
// extension. MP3 and raw .pcm inputs are not picked up.
TEST(JobRequest, AudioFilesAreKnownByTheirExtension) {
    const struct {
        const char* name;
        bool audio;
    } kCases[] = {
        {"01.flac", true},     {"01.FLAC", true},      {"a.wav", true},    {"a.wave", true},  {"a.aif", true},
        {"a.aiff", true},      {"a.aifc", true},       {"a.ogg", true},    {"a.oga", true},   {"a.caf", true},
        {"a.au", true},        {"a.snd", true},        {"a.w64", true},    {"a.rf64", true},  {"a.bwf", true},
        {"cover.jpg", false},  {"album.cue", false},   {"rip.log", false}, {"list.m3u", false},
        {"wav", false},        // no extension at all
        {".wav", false},       // a hidden file's name, not an extension
        {"a.wav.txt", false},  // only the last extension counts
        {"a.pcm", false},      // raw samples need switches that say their format
        {"a.mp3", false},
    };
    for (const auto& test : kCases) EXPECT_EQ(is_audio_name(test.name), test.audio) << test.name;
}

// Checks job_output_path. A slash is added between folder and path only when the folder does not
// already end in one. The file name's last extension becomes .mp3, or .mp3 is added when it has
// none. For example, out + take.2/song gives out/take.2/song.mp3, because that dot lies in a
// folder name.
TEST(JobRequest, EachMp3GoesUnderTheOutputFolderAtItsInputsPath) {
    const struct {
        const char* folder;
        const char* relative;
        const char* output;
    } kCases[] = {
        {"DIR", "A/01.flac", "DIR/A/01.mp3"},
        {"DIR/", "01.flac", "DIR/01.mp3"},                 // no doubled slash
        {"/", "01.wav", "/01.mp3"},
        {"out", "take.2/song", "out/take.2/song.mp3"},     // a dot in a folder is no extension
        {"out", "01.aifc", "out/01.mp3"},
        {"out", "a.b.wav", "out/a.b.mp3"},
    };
    for (const auto& test : kCases) EXPECT_EQ(job_output_path(test.folder, test.relative), test.output);
}

// Checks file_run_words. It gives the passed words, then -GUI, then the input with ./ in front so
// it can never start with '-', then the output path. With passed words -b 128 and input b this
// gives -b 128 -GUI ./b out/b.mp3.
TEST(JobRequest, EachFileRunGetsThePassedWordsGuiAndNamesThatCannotBeSwitches) {
    const std::vector<std::string> words = {"-b", "128", "--outdir", "out", "M"};
    const std::vector<const char*> pointed = pointers(words);
    JobRequest job;
    // The 5 is the size of words; the arguments that follow the program's path are all the test
    // gives.
    ASSERT_EQ(decide_job_request(5, pointed.data(), job), JobVerdict::accepted);
    // "b" and "-x.wav" alone would be taken for a switch by a single run.
    EXPECT_EQ(file_run_words(job, "b", "out/b.mp3"), (std::vector<std::string>{"-b", "128", "-GUI", "./b", "out/b.mp3"}));
    EXPECT_EQ(file_run_words(job, "-x.wav", "out/-x.mp3"),
              (std::vector<std::string>{"-b", "128", "-GUI", "./-x.wav", "out/-x.mp3"}));
}

// Checks skip_file. A file is skipped only when its MP3 exists, --force is off and the MP3's time
// is strictly later than the input's. Seconds are compared first, then the second field, so {1000,
// 501} beats {1000, 500} while an equal time does not.
TEST(JobRequest, OnlyAnMp3NewerThanItsInputIsSkipped) {
    const FileTime input{1000, 500};
    const struct {
        const char* why;
        bool exists;
        FileTime output;
        bool force;
        bool skip;
    } kCases[] = {
        {"no MP3 yet", false, {2000, 0}, false, false},
        {"newer by a second", true, {1001, 0}, false, true},
        {"newer by a nanosecond", true, {1000, 501}, false, true},
        {"the same time: the input may have changed since", true, {1000, 500}, false, false},
        {"older", true, {999, 900}, false, false},
        {"newer but forced", true, {2000, 0}, true, false},
    };
    for (const auto& test : kCases) EXPECT_EQ(skip_file(test.exists, test.output, input, test.force), test.skip) << test.why;
}

// earlier_same_output gives each output the index of the first input that wrote the same path, or
// -1 when none did. Both later o/a.mp3 entries point to index 0, not to the nearest earlier one at
// 2.
TEST(JobRequest, AnOutputNamedTwiceIsKnownByItsFirstInput) {
    EXPECT_EQ(earlier_same_output({"o/a.mp3", "o/b.mp3", "o/a.mp3", "o/a.mp3"}), (std::vector<long>{-1, -1, 0, 0}));
}

// Checks failure_reason. The first RunEnd field is true when the run exited and false when a
// signal ended it; the second is the status or signal number. The reason is the last kept line of
// the error text, or of the screen text when the errors hold none. Lines are cut to what follows
// their last \r and trimmed of leading spaces. Ignoring-switch lines and unended progress lines
// are dropped. With nothing left, a nonzero status gives "ended with status N", and a signal is
// added after "; ".
TEST(JobScreen, TheReasonIsTheLastLineARunSaid) {
    const struct {
        const char* why;
        RunEnd end;
        const char* errors;
        const char* screen;
        const char* reason;
    } kCases[] = {
        {"success has none", {true, 0}, "", "", ""},
        {"the error without its indent", {true, 255}, " Could not find a.wav", "", "Could not find a.wav"},
        {"ignored switches are no reason", {true, 255}, "  Ignoring unknown switch --x\n  Output file write error",
         "", "Output file write error"},
        {"a refusal on the screen when nothing went to errors", {true, 255}, "  Ignoring unknown switch --x\n",
         "  Input file, is not Uncompressed PCM, or WAV header is corrupt.\n",
         "Input file, is not Uncompressed PCM, or WAV header is corrupt."},
        {"a progress line is no reason", {true, 255}, "",
         "  1393/5000   (28%)|   0:00/     0:00|    0:00/    0:00|   6.0000x|    0:00  \r", "ended with status 255"},
        {"the last redraw of a line", {true, 255}, "first\rsecond  \n", "", "second"},
        {"a run ended by a signal", {false, 9}, "", "", "ended by signal 9 (Killed)"},
        {"what it said and the signal", {false, 11}, "  beEncodeChunk() failed (1)", "",
         "beEncodeChunk() failed (1); ended by signal 11 (Segmentation fault)"},
    };
    for (const auto& test : kCases)
        EXPECT_EQ(failure_reason(test.end, test.errors, test.screen), test.reason) << test.why;
}

// Checks gui_progress_percent. It returns the last percent written as (NN%) in the text, or -1
// when there is none. A percent padded with a space, as in ( 0%), counts as none. In the second
// case the unfinished tail holds no percent, so the 55 before it stands.
TEST(JobScreen, TheProgressOfARunIsItsLastPercent) {
    const struct {
        const char* text;
        int percent;
    } kCases[] = {
        {"  1393/5000   (28%)|   0:00/ \r  2786/5000   (55%)|   0:00/", 55},
        {"  2786/5000   (55%)|   0:00/ \r  4179/50", 55},  // a line not yet whole
        {"     1/5000   ( 0%)|", -1},                     // LAME pads one digit: nothing known yet
        {"  5000/5000  (100%)|", 100},
        {"LAME version 3.100", -1},
    };
    for (const auto& test : kCases) EXPECT_EQ(gui_progress_percent(test.text), test.percent) << test.text;
}

// A JobProgress case gives, as the lines show, files done and in all, audio seconds done and in
// all, and seconds elapsed. Speed is done over elapsed: 60/10 gives 6.0x. Time left is the
// remaining audio over the speed: (240-60)/6 gives 0:30. From an hour up, times are h:mm:ss:
// 3722/36 is 103 s, 1:43, and 7322 is 2:02:02. Under one elapsed second, speed and time left show
// dashes.
TEST(JobScreen, LiveLine) {
    const struct {
        const char* why;
        JobProgress progress;
        const char* line;
    } kCases[] = {
        {"before a second has passed nothing is estimated", {0, 8, 0, 240, 0.5}, "  0 of 8 files  0:00 of 4:00  --x  --:-- left"},
        {"speed and time left", {2, 8, 60, 240, 10}, "  2 of 8 files  1:00 of 4:00  6.0x  0:30 left"},
        {"an hour and more", {1, 2, 3600, 7322, 100}, "  1 of 2 files  1:00:00 of 2:02:02  36.0x  1:43 left"},
    };
    for (const auto& test : kCases) {
        std::string want = std::string("\r") + test.line;
        // The expected line is padded with spaces to kLiveLineWidth characters after its leading
        // \r, hence the + 1. That way every redraw covers the whole width a longer earlier line
        // used.
        want.append(kLiveLineWidth + 1 - want.size(), ' ');
        EXPECT_EQ(job_progress_line(test.progress), want) << test.why;
    }
    // A file's line blanks what the live line held beyond it.
    EXPECT_EQ(over_live_line("a.wav  done\n"), "\ra.wav  done" + std::string(kLiveLineWidth - 11, ' ') + "\n");
}

}  // namespace
