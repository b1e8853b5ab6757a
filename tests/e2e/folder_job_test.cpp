// A whole folder with --outdir: every audio file becomes an MP3 at its path
// under the output folder, with the bytes a single run of that file gives,
// whatever the number of files at once; newer MP3s are skipped, a bad file
// fails alone, and a stopped job leaves only finished MP3s.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "support/pty_run.h"
#include "support/test_support.h"

namespace {

using kt::Engine;
using kt::ProgramFolder;
using kt::RunOptions;
using kt::RunResult;

// The exit status that every failing case in this file expects: a job in which one file failed, a
// refused command line, and a job stopped by a signal all end with it.
constexpr int kFailure = 255;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The path is wrapped in single quotes so that names with spaces reach mkdir whole. An ASSERT
// inside a void helper ends only the helper, not the calling test.
void make_folder(const std::string& path) { ASSERT_EQ(kt::shell("mkdir -p '" + path + "'"), 0); }

// The sample count is per channel, seconds times rate: for example, 3 s at 44100 Hz asks for
// 132300 frames. The rate passed in replaces the one set by pcm_format.
void write_music(const std::string& path, uint32_t seconds, uint16_t channels = 2, uint32_t rate = 44100) {
    kt::WavFormat format = kt::pcm_format(channels);
    format.sample_rate = rate;
    kt::write_file(path, kt::wav_file(format, kt::music_samples(seconds * rate, channels, rate, seconds)));
}

// Two subfolders of audio in three formats, among the files a library holds
// that are no audio: each of those must be passed over without a word.
void make_library(const ProgramFolder& folder) {
    make_folder(folder.dir.file("Music/A"));
    make_folder(folder.dir.file("Music/B"));
    write_music(folder.dir.file("Music/A/01 Intro.wav"), 3);
    write_music(folder.dir.file("Music/A/02.wav"), 2, 1);
    // Both the upper-case extension and the 48 kHz rate must still be taken as audio, and kLibrary
    // expects its MP3 with a lower-case .mp3.
    write_music(folder.dir.file("Music/B/03.WAV"), 2, 2, 48000);
    // None of these four files is audio, and the job must neither list nor count them.
    kt::write_file(folder.dir.file("Music/cover.jpg"), "\xff\xd8\xff\xe0 not really a picture");
    kt::write_file(folder.dir.file("Music/A/album.cue"), "FILE \"01 Intro.wav\" WAVE\n");
    kt::write_file(folder.dir.file("Music/B/rip.log"), "ripped\n");
    kt::write_file(folder.dir.file("Music/B/notes"), "no extension\n");
}

struct LibraryFile {
    const char* input;
    const char* output;  // under the output folder
};
// The folder named on the command line ("Music") is dropped from each output path, its subfolders
// are kept, and the extension becomes .mp3.
const LibraryFile kLibrary[] = {
    {"Music/A/01 Intro.wav", "A/01 Intro.mp3"},
    {"Music/A/02.wav", "A/02.mp3"},
    {"Music/B/03.WAV", "B/03.mp3"},
};

// Running from inside the test folder lets relative arguments such as "Music" and "out" resolve
// there.
RunResult run_in(const ProgramFolder& folder, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = folder.dir.path();
    return kt::run_program(folder.program, args, options);
}

// The MP3 a single run makes of `input` with `switches`.
std::string single_run_mp3(const ProgramFolder& folder, std::vector<std::string> switches, const std::string& input) {
    // The switches are taken by value, so appending the input and output names leaves the caller's
    // list alone. Every call overwrites the same single.mp3, so its bytes are read before the next
    // call.
    switches.push_back(input);
    switches.push_back("single.mp3");
    const RunResult single = run_in(folder, switches);
    EXPECT_EQ(single.status, 0) << single.out << single.err;
    return kt::read_file(folder.dir.file("single.mp3"));
}

// Every regular file under `root`, as paths relative to it, sorted.
std::vector<std::string> files_under(const std::string& root) {
    std::vector<std::string> found;
    const std::string list = root + "/.list";
    // The redirect creates .list while find is still walking the tree, which is why find excludes
    // it. sed strips the leading "./" so the paths match kLibrary's form. The shell's status is
    // not checked.
    kt::shell("cd '" + root + "' && find . -type f ! -name .list | sed 's|^\\./||' | sort > .list");
    const std::string text = kt::read_file(list);
    std::size_t start = 0;
    // Each newline ends one entry, and sort ends its output with one, so the last path is kept. An
    // empty folder gives an empty vector.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        found.push_back(text.substr(start, end - start));
    // The list is removed so that a later call or comparison does not see it as an output.
    std::remove(list.c_str());
    return found;
}

void set_modified_time(const std::string& path, time_t when) {
    // Access and modification times are both set to `when`. Flag 0 makes utimensat follow a
    // symbolic link.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(FolderJob, EachAudioFileGetsTheBytesOfItsSingleRunWhateverTheJobs) {
    ProgramFolder folder(Engine::real);
    make_library(folder);
    // One file at once and two at once must not differ by a byte from each other
    // nor from a run of each file alone: the runs share nothing.
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string out = std::string("out") + jobs;
        const RunResult job = run_in(folder, {"-b", "128", "--outdir", out, "-j", jobs, "Music"});
        EXPECT_EQ(job.status, 0) << job.out << job.err;
        // The files that are not audio must not produce even a warning.
        EXPECT_EQ(job.err, "");
        EXPECT_EQ(files_under(folder.dir.file(out)),
                  (std::vector<std::string>{"A/01 Intro.mp3", "A/02.mp3", "B/03.mp3"}));
        for (const LibraryFile& file : kLibrary) {
            EXPECT_EQ(kt::read_file(folder.dir.file(out + "/" + file.output)),
                      single_run_mp3(folder, {"-b", "128"}, file.input))
                << file.input;
            // Each file's progress line begins with its input path followed by two spaces.
            EXPECT_TRUE(contains(job.out, std::string(file.input) + "  ")) << job.out;
        }
        EXPECT_TRUE(contains(job.out, "Files encoded: 3, skipped: 0, failed: 0")) << job.out;
        EXPECT_FALSE(contains(job.out, "cover.jpg") || contains(job.out, "album.cue") || contains(job.out, "rip.log"));
    }
}

TEST(FolderJob, NamedFilesGoStraightIntoTheOutputFolderBesideANamedFolder) {
    ProgramFolder folder(Engine::real);
    make_library(folder);
    make_folder(folder.dir.file("Singles"));
    write_music(folder.dir.file("Singles/solo.wav"), 1);
    // The named file lands directly in out, and the named folder's files land without its own name
    // ("B/"). The trailing slash on "out/" must be accepted.
    const RunResult job = run_in(folder, {"--outdir", "out/", "Singles/solo.wav", "Music/B"});
    EXPECT_EQ(job.status, 0) << job.out << job.err;
    EXPECT_EQ(files_under(folder.dir.file("out")), (std::vector<std::string>{"03.mp3", "solo.mp3"}));
    EXPECT_EQ(kt::read_file(folder.dir.file("out/solo.mp3")), single_run_mp3(folder, {}, "Singles/solo.wav"));
}

TEST(FolderJob, ANewerMp3IsSkippedUnlessForcedAndAnOlderOneIsEncodedAgain) {
    ProgramFolder folder(Engine::real);
    make_library(folder);
    // The first run makes all three MP3s, so the second run meets existing outputs.
    ASSERT_EQ(run_in(folder, {"--outdir", "out", "Music"}).status, 0);
    const std::string kept = folder.dir.file("out/A/02.mp3");
    const std::string stale = folder.dir.file("out/B/03.mp3");
    const time_t now = std::time(nullptr);
    // Markers that show whether a file was written again.
    kt::write_file(folder.dir.file("out/A/01 Intro.mp3"), "newer: kept");
    kt::write_file(kept, "newer: kept");
    kt::write_file(stale, "older than its input");
    // One minute ahead is newer than the inputs written moments before, so these two are skipped.
    // An hour back makes 03.mp3 older than its input, so it is encoded again: 1 encoded, 2
    // skipped.
    set_modified_time(folder.dir.file("out/A/01 Intro.mp3"), now + 60);
    set_modified_time(kept, now + 60);
    set_modified_time(stale, now - 3600);

    const RunResult second = run_in(folder, {"--outdir", "out", "Music"});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_TRUE(contains(second.out, "Files encoded: 1, skipped: 2, failed: 0")) << second.out;
    EXPECT_EQ(kt::read_file(kept), "newer: kept");
    EXPECT_EQ(kt::read_file(stale), single_run_mp3(folder, {}, "Music/B/03.WAV"));

    // --force ignores the times, so even the newer markers are replaced.
    const RunResult forced = run_in(folder, {"--force", "--outdir", "out", "Music"});
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_TRUE(contains(forced.out, "Files encoded: 3, skipped: 0, failed: 0")) << forced.out;
    EXPECT_EQ(kt::read_file(kept), single_run_mp3(folder, {}, "Music/A/02.wav"));
}

TEST(FolderJob, ABadFileFailsAloneWithItsReason) {
    ProgramFolder folder(Engine::real);
    make_library(folder);
    // Sorted first, so the good files after it show that the job went on.
    kt::write_file(folder.dir.file("Music/A/00 truncated.wav"), "RIFF\x04\x00\x00\x00WAVE");
    // With one file at a time the order of output lines is fixed, so the failed file comes before
    // the good ones.
    const RunResult job = run_in(folder, {"--outdir", "out", "-j", "1", "Music"});
    EXPECT_EQ(job.status, kFailure) << job.out << job.err;
    const std::string reason = "Input file could not be read as audio: Format not recognised.";
    EXPECT_TRUE(contains(job.out, "Music/A/00 truncated.wav  failed: " + reason)) << job.out;
    EXPECT_TRUE(contains(job.out, "Files encoded: 3, skipped: 0, failed: 1")) << job.out;
    // The summary repeats each failure with its reason, indented, after the counts.
    EXPECT_TRUE(contains(job.out, "  Failed: Music/A/00 truncated.wav: " + reason)) << job.out;
    // A failed input leaves no MP3 at all under the output folder.
    EXPECT_EQ(files_under(folder.dir.file("out")),
              (std::vector<std::string>{"A/01 Intro.mp3", "A/02.mp3", "B/03.mp3"}));
}

// Both names drop only their last extension and so map to song.aif.mp3.
TEST(FolderJob, TwoInputsOfOneMp3FailRatherThanOverwriteEachOther) {
    ProgramFolder folder(Engine::real);
    make_folder(folder.dir.file("Take"));
    write_music(folder.dir.file("Take/song.aif.wav"), 1);
    write_music(folder.dir.file("Take/song.aif.WAVE"), 1, 1);
    const RunResult job = run_in(folder, {"--outdir", "out", "Take"});
    EXPECT_EQ(job.status, kFailure) << job.out;
    // The stereo .wav reports the clash, and the mono .WAVE's encoding is the MP3 that stays.
    EXPECT_TRUE(contains(job.out, "Take/song.aif.wav  failed: same MP3 as Take/song.aif.WAVE")) << job.out;
    EXPECT_EQ(kt::read_file(folder.dir.file("out/song.aif.mp3")), single_run_mp3(folder, {}, "Take/song.aif.WAVE"));
}

TEST(FolderJob, GuiShowsOnlyOneLinePerFile) {
    ProgramFolder folder(Engine::real);
    make_library(folder);
    const RunResult job = run_in(folder, {"-GUI", "-b", "192", "--outdir", "out", "-j", "1", "Music"});
    EXPECT_EQ(job.status, 0) << job.err;
    // A front end reads a name, a length, the MP3's average bitrate (its bytes
    // over the input's length) and the verdict; nothing is redrawn and no
    // summary follows.
    auto line = [&](const char* input, const char* output, double seconds, const char* length) {
        char kbps[32];
        std::snprintf(kbps, sizeof kbps, "%.1f",
                      static_cast<double>(kt::read_file(folder.dir.file(output)).size()) * 8 / seconds / 1000);
        return std::string(input) + "  " + length + "  " + kbps + " kbps  done\n";
    };
    // Exact equality proves that nothing else is written: no header, no redrawn progress and no
    // summary.
    EXPECT_EQ(job.out, line("Music/A/01 Intro.wav", "out/A/01 Intro.mp3", 3, "0:03") +
                           line("Music/A/02.wav", "out/A/02.mp3", 2, "0:02") +
                           line("Music/B/03.WAV", "out/B/03.mp3", 2, "0:02"));
}

TEST(FolderJob, RefusedCommandLinesEncodeNothing) {
    const struct {
        const char* why;
        std::vector<std::string> args;
        const char* message;
    } kCases[] = {
        {"the folder is missing", {"Music", "--outdir"}, "Cannot accept kovex --outdir without a folder\n"},
        {"no file to encode", {"--outdir", "out", "-b", "128"},
         "Cannot accept kovex --outdir DIR without a file or folder to encode\n"},
        {"zero files at once", {"--outdir", "out", "-j", "0", "Music"},
         "Cannot accept kovex --jobs: a number of files at once from 1 to 256 is needed\n"},
        {"a count that is no number", {"--outdir", "out", "--jobs", "two", "Music"},
         "Cannot accept kovex --jobs: a number of files at once from 1 to 256 is needed\n"},
        {"the number is missing", {"--outdir", "out", "Music", "-j"},
         "Cannot accept kovex --jobs: a number of files at once from 1 to 256 is needed\n"},
    };
    ProgramFolder folder(Engine::real);
    make_library(folder);
    // One folder serves every case, since a refused command line must never create "out".
    for (const auto& test : kCases) {
        const RunResult job = run_in(folder, test.args);
        EXPECT_EQ(job.status, kFailure) << test.why;
        EXPECT_EQ(job.out, test.message) << test.why;
        EXPECT_FALSE(kt::file_exists(folder.dir.file("out"))) << test.why;
    }
}

// A job stopped mid-way: the runs in progress are ended, no unfinished or
// temporary file stays, each finished MP3 stays whole, one line says how many.
TEST(FolderJob, StoppedMidwayKeepsOnlyFinishedMp3s) {
    const struct {
        const char* why;
        bool by_terminal;
    } kWays[] = {
        {"SIGTERM to the job", false},
        {"Ctrl-C at its terminal: the runs get the signal too", true},
    };
    ProgramFolder folder(Engine::real);
    make_folder(folder.dir.file("Music"));
    // The 1 s file finishes early while the two 120 s files are still encoding.
    write_music(folder.dir.file("Music/a short.wav"), 1);
    // Long enough to be still running when the signal comes.
    write_music(folder.dir.file("Music/b long.wav"), 120);
    write_music(folder.dir.file("Music/c long.wav"), 120);
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.why);
        // Clearing "out" lets the second way start without the first way's finished MP3.
        kt::shell("rm -rf '" + folder.dir.file("out") + "'");
        kt::PtyRun run;
        // With two files at once, the short file and one long file start together.
        kt::start_on_pty(run, folder.program, {"--outdir", "out", "-j", "2", "Music"}, {}, folder.dir.path());
        // The length shown beside the name marks the short file's line. The "done" that follows
        // shows its MP3 is finished.
        ASSERT_TRUE(kt::read_until(run, "a short.wav  0:01"));
        ASSERT_TRUE(kt::read_until(run, "done"));
        // The signal must reach the job mid-way, and not after it has already ended.
        ASSERT_TRUE(kt::still_running(run));
        if (way.by_terminal) {
            // Typed at the terminal, this byte is turned by the line discipline into SIGINT for
            // the foreground process group.
            kt::send_keys(run, "\x03");
        } else {
            kill(run.pid, SIGTERM);
        }
        ASSERT_TRUE(kt::finish(run, 60));
        // The job must handle the signal and exit on its own, not be killed by it.
        ASSERT_TRUE(WIFEXITED(run.wait_status)) << run.transcript;
        EXPECT_EQ(WEXITSTATUS(run.wait_status), kFailure);
        const std::string screen = kt::without_terminal_line_ends(run.transcript);
        // Only the short file was finished when the signal came, so the line counts 1 of 3.
        EXPECT_TRUE(contains(screen, "\n  Interrupted: 1 of 3 files finished; each finished MP3 is kept.\n")) << screen;
        // Neither long file leaves a partial MP3 or any temporary file.
        EXPECT_EQ(files_under(folder.dir.file("out")), std::vector<std::string>{"a short.mp3"});
        EXPECT_EQ(kt::read_file(folder.dir.file("out/a short.mp3")), single_run_mp3(folder, {}, "Music/a short.wav"));
    }
}

}  // namespace
