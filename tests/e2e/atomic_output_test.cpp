// The output name holds either the complete MP3 or what it held before: a run
// that is refused, fails, runs out of disk or file size, or is ended by a
// signal leaves the earlier file with every byte and no work file behind; the
// LAME tag and the ID3 tag go into the file the run wrote, whatever is renamed
// meanwhile; a frame too small for a LAME tag is no failure.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kt::Engine;
using kt::ProgramFolder;
using kt::RunOptions;
using kt::RunResult;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr int kFailure = 255;
const std::string kOldBytes = "an earlier run's MP3, which must survive";
const std::vector<std::string> kNoWorkFiles;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string stereo_wav(uint32_t frames) { return kt::wav_file(kt::pcm_format(2), kt::music_samples(frames, 2, 44100)); }

RunResult run(const ProgramFolder& folder, const std::vector<std::string>& args, RunOptions options = {}) {
    return kt::run_program(folder.program, args, options);
}

bool wait_until(const std::function<bool()>& condition, double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ------------------------------------------------------------------ a frame too small for a LAME tag

TEST(AtomicOutput, FrameTooSmallForALameTagIsNoFailure) {
    // 32 kbps mono at 22.05 kHz has frames too small for the tag: the engine
    // writes none, as LAME writes none, and the run completes; like LAME's,
    // its closing lines then claim no tag.
    struct Case {
        std::vector<std::string> args;
        const char* lame;  // LAME's command for the same file, or nullptr
        bool id3;
        const char* why;
    } cases[] = {
        {{"-GUI", "-b32", "mono.wav", "lo.mp3"}, "lame --quiet -b 32 -m m --noreplaygain mono.wav lame.mp3", false,
         "-GUI -b32 on mono"},
        {{"-b32", "mono.wav", "lo.mp3"}, "lame --quiet -b 32 -m m --noreplaygain mono.wav lame.mp3", false,
         "the bar and the prompt"},
        {{"-GUI", "-V", "-b32", "mono.wav", "lo.mp3"}, nullptr, false, "-V -b32 on mono"},
        {{"-GUI", "-b32", "--tt", "Title", "mono.wav", "lo.mp3"}, nullptr, true, "the ID3 tag is still written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ProgramFolder folder(Engine::real);
        kt::write_file(folder.dir.file("mono.wav"), kt::wav_file(kt::pcm_format(1), kt::music_samples(44100, 1, 44100)));
        RunResult result = run(folder, c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const bool gui = c.args[0] == "-GUI";
        EXPECT_TRUE(ends_with(result.out, gui ? " kbps   LR: 303 (100.0%)\n\n"
                                              : "  Encoding Process is complete... Press Enter to EXIT..."))
            << result.out;
        const std::string mp3 = kt::read_file(folder.dir.file("lo.mp3"));
        EXPECT_EQ(mp3.substr(0, 3) == "ID3", c.id3);
        if (c.lame != nullptr) {
            ASSERT_EQ(kt::shell("cd " + folder.dir.path() + " && " + c.lame), 0);
            EXPECT_TRUE(mp3 == kt::read_file(folder.dir.file("lame.mp3"))) << "not LAME's bytes";
        } else if (!c.id3) {
            EXPECT_FALSE(kt::mp3_frames(mp3).empty());
        }
        EXPECT_EQ(kt::work_files_in(folder.dir.path()), kNoWorkFiles);
    }
}

// ------------------------------------------------------------------ refused and failed runs

TEST(AtomicOutput, RefusedOrFailedRunLeavesTheEarlierFileWhole) {
    struct Case {
        std::vector<std::string> args;
        std::function<void(const std::string& folder)> make;
        std::string err;  // its end
        const char* why;
    } cases[] = {
        {{"-GUI", "--ABR", "-b320", "-B128", "in.wav", "keep.mp3"}, nullptr, "  Error opening encoding stream (7)",
         "the engine refuses the settings after the output was opened"},
        {{"-GUI", "-r", "folder", "keep.mp3"}, [](const std::string& d) { fs::create_directory(d + "/folder"); },
         "  Input file read error", "-r with a folder as input"},
        {{"-GUI", "--tt", "Title", "in.wav", "keep.mp3"},
         [](const std::string& d) { fs::remove(d + "/kovex_id3.so"); kt::write_file(d + "/kovex_id3.so", "no library"); },
         "", "the ID3 tagger cannot be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ProgramFolder folder(Engine::real);
        kt::write_file(folder.dir.file("in.wav"), stereo_wav(11025));
        kt::write_file(folder.dir.file("keep.mp3"), kOldBytes);
        chmod(folder.dir.file("keep.mp3").c_str(), 0640);
        if (c.make) c.make(folder.dir.path());
        RunResult result = run(folder, c.args);
        EXPECT_EQ(result.status, kFailure);
        EXPECT_TRUE(ends_with(result.err, c.err)) << result.err;
        EXPECT_EQ(kt::read_file(folder.dir.file("keep.mp3")), kOldBytes);
        struct stat info;
        ASSERT_EQ(stat(folder.dir.file("keep.mp3").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(kt::work_files_in(folder.dir.path()), kNoWorkFiles);
    }
}

TEST(AtomicOutput, CompletedFileKeepsTheReplacedFilesModeAndLinks) {
    ProgramFolder folder(Engine::real);
    kt::write_file(folder.dir.file("in.wav"), stereo_wav(11025));
    ASSERT_EQ(run(folder, {"-GUI", "in.wav", "reference.mp3"}).status, 0);
    const std::string reference = kt::read_file(folder.dir.file("reference.mp3"));

    // An existing file's mode is kept; a new file gets 0666 less the umask.
    kt::write_file(folder.dir.file("old.mp3"), kOldBytes);
    chmod(folder.dir.file("old.mp3").c_str(), 0604);
    ASSERT_EQ(run(folder, {"-GUI", "in.wav", "old.mp3"}).status, 0);
    ASSERT_EQ(run(folder, {"-GUI", "in.wav", "new.mp3"}).status, 0);
    const mode_t mask = umask(0);
    umask(mask);
    struct stat info;
    ASSERT_EQ(stat(folder.dir.file("old.mp3").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    ASSERT_EQ(stat(folder.dir.file("new.mp3").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
    EXPECT_TRUE(kt::read_file(folder.dir.file("old.mp3")) == reference);

    // A link to a file stays a link; the file it leads to gets the MP3.
    fs::create_directory(folder.dir.file("store"));
    kt::write_file(folder.dir.file("store/target.mp3"), kOldBytes);
    ASSERT_EQ(symlink("store/target.mp3", folder.dir.file("link.mp3").c_str()), 0);
    ASSERT_EQ(run(folder, {"-GUI", "in.wav", "link.mp3"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(folder.dir.file("link.mp3")));
    EXPECT_TRUE(kt::read_file(folder.dir.file("store/target.mp3")) == reference);
    EXPECT_EQ(kt::work_files_in(folder.dir.path()), kNoWorkFiles);
    EXPECT_EQ(kt::work_files_in(folder.dir.file("store")), kNoWorkFiles);
}

TEST(AtomicOutput, FileTheUserMayNotWriteIsLeftAlone) {
    ProgramFolder folder(Engine::real);
    kt::write_file(folder.dir.file("in.wav"), stereo_wav(11025));
    kt::write_file(folder.dir.file("ro.mp3"), kOldBytes);
    chmod(folder.dir.file("ro.mp3").c_str(), 0444);
    chmod(folder.dir.path().c_str(), 0777);  // the folder is writable: only the file's mode protects it
    RunOptions options;
    options.as_unprivileged_user = true;
    RunResult result = run(folder, {"-GUI", "in.wav", "ro.mp3"}, options);
    EXPECT_EQ(result.status, kFailure);
    EXPECT_EQ(result.err, " Error creating file ro.mp3\n  Permission denied\n");
    EXPECT_EQ(kt::read_file(folder.dir.file("ro.mp3")), kOldBytes);
    EXPECT_EQ(kt::work_files_in(folder.dir.path()), kNoWorkFiles);
}

TEST(AtomicOutput, AppendedStandardOutputIsLockedLikeANamedOutput) {
    // kovex in.wav - >> o.mp3 while another run writes o.mp3, by name or the same way.
    for (const char* locked : {"o.mp3", ".o.mp3.kovex-lock"}) {
        SCOPED_TRACE(locked);
        ProgramFolder folder(Engine::fake);
        kt::write_file(folder.dir.file("in.wav"), kt::wav_file({}, kt::counting_samples(5000)));
        kt::write_file(folder.dir.file("o.mp3"), kOldBytes);
        int held = open(folder.dir.file(locked).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        RunOptions options;
        options.stdout_file = folder.dir.file("o.mp3");
        options.stdout_redirect = kt::Redirect::append;
        RunResult result = run(folder, {"-GUI", "in.wav", "-"}, options);
        close(held);
        EXPECT_EQ(result.status, kFailure);
        EXPECT_TRUE(ends_with(result.err, "  Output file is in use by another run: -\n")) << result.err;
        EXPECT_EQ(kt::read_file(folder.dir.file("o.mp3")), kOldBytes);
    }
}

// ------------------------------------------------------------------ no room: a full disk, a file-size limit

// A tmpfs of `bytes` on `folder`, unmounted at the end; false where the
// test machine may not mount one.
struct SmallDisk {
    std::string folder;
    bool mounted = false;
    SmallDisk(const std::string& where, std::size_t bytes) : folder(where) {
        fs::create_directory(folder);
        const std::string options = "size=" + std::to_string(bytes);
        mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted) umount2(folder.c_str(), MNT_DETACH);
    }
};

constexpr std::size_t kPage = 4096;
std::size_t in_pages(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

TEST(AtomicOutput, FullDiskIsAFailureAndLeavesNoPartialFile) {
    // Ten seconds make about 240 KB of MP3; the disk holds 64 KiB besides the earlier file.
    struct Case {
        std::vector<std::string> args;
        bool existing;
        const char* why;
    } cases[] = {
        {{"-GUI", "in.wav", "disk/out.mp3"}, false, "no file of that name yet"},
        {{"-GUI", "in.wav", "disk/out.mp3"}, true, "over an earlier file"},
        {{"in.wav", "disk/out.mp3"}, true, "with the bar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ProgramFolder folder(Engine::real);
        kt::write_file(folder.dir.file("in.wav"), stereo_wav(441000));
        SmallDisk disk(folder.dir.file("disk"), 64 * 1024 + in_pages(kOldBytes.size()));
        if (!disk.mounted) GTEST_SKIP() << "this machine does not let the test mount a small tmpfs";
        if (c.existing) kt::write_file(folder.dir.file("disk/out.mp3"), kOldBytes);
        RunResult result = run(folder, c.args);
        EXPECT_EQ(result.status, kFailure);
        EXPECT_EQ(result.err, "  There was a write error, check diskspace.");
        EXPECT_FALSE(contains(result.out, "Writing LAME Tag"));
        if (c.existing) {
            EXPECT_EQ(kt::read_file(folder.dir.file("disk/out.mp3")), kOldBytes);
        } else {
            EXPECT_FALSE(kt::file_exists(folder.dir.file("disk/out.mp3")));
        }
        EXPECT_EQ(kt::work_files_in(folder.dir.file("disk")), kNoWorkFiles);
    }
}

TEST(AtomicOutput, TagThatDoesNotFitIsAFailure) {
    // The MP3 fits, its ID3 tag does not: on a disk that holds the MP3's pages
    // and no more, or under a file-size limit a little above the MP3's size.
    // The comment makes the tag longer than a page, so it always needs one more.
    const std::vector<std::string> untagged{"-GUI", "in.wav", "ref/out.mp3"};
    const std::string comment(5000, 'c');
    for (bool file_size_limit : {false, true}) {
        SCOPED_TRACE(file_size_limit ? "ulimit -f" : "a nearly full disk");
        ProgramFolder folder(Engine::real);
        kt::write_file(folder.dir.file("in.wav"), stereo_wav(44100));
        fs::create_directory(folder.dir.file("ref"));
        ASSERT_EQ(run(folder, untagged).status, 0);
        const std::size_t mp3_size = kt::read_file(folder.dir.file("ref/out.mp3")).size();

        RunOptions options;
        std::unique_ptr<SmallDisk> disk;
        std::string output = "ref/tagged.mp3";
        if (file_size_limit) {
            options.file_size_limit = mp3_size + 100;
        } else {
            disk = std::make_unique<SmallDisk>(folder.dir.file("disk"), in_pages(mp3_size));
            if (!disk->mounted) GTEST_SKIP() << "this machine does not let the test mount a small tmpfs";
            output = "disk/tagged.mp3";
        }
        RunResult result = run(folder, {"-GUI", "--tc", comment, "in.wav", output}, options);
        EXPECT_FALSE(result.signalled) << "ended by signal " << result.signal;
        EXPECT_EQ(result.status, kFailure);
        EXPECT_EQ(result.err, "  Output file write error");
        EXPECT_FALSE(contains(result.out, "Writing LAME Tag"));
        EXPECT_FALSE(kt::file_exists(folder.dir.file(output)));
        EXPECT_EQ(kt::work_files_in(fs::path(folder.dir.file(output)).parent_path().string()), kNoWorkFiles);
    }
}

TEST(AtomicOutput, FileSizeLimitDuringEncodingIsAFailure) {
    ProgramFolder folder(Engine::real);
    kt::write_file(folder.dir.file("in.wav"), stereo_wav(441000));
    kt::write_file(folder.dir.file("out.mp3"), kOldBytes);
    RunOptions options;
    options.file_size_limit = 20000;
    RunResult result = run(folder, {"-GUI", "in.wav", "out.mp3"}, options);
    EXPECT_FALSE(result.signalled) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, kFailure);
    EXPECT_EQ(result.err, "  There was a write error, check diskspace.");
    EXPECT_EQ(kt::read_file(folder.dir.file("out.mp3")), kOldBytes);
    EXPECT_EQ(kt::work_files_in(folder.dir.path()), kNoWorkFiles);
}

// ------------------------------------------------------------------ ended by a signal

TEST(AtomicOutput, SignalMidRunRemovesTheTemporaryFile) {
    // A folder run ends its one-file runs with SIGTERM; a user with Ctrl-C, or
    // by closing the terminal; a reader of the screen text that goes away with SIGPIPE.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal_number));
        ProgramFolder folder(Engine::fake);
        kt::write_file(folder.dir.file("in.wav"), kt::wav_file({}, kt::counting_samples(40 * 2304)));
        kt::write_file(folder.dir.file("out.mp3"), kOldBytes);
        RunOptions options;
        options.env = {{"FAKE_ENGINE_LOG", folder.dir.file("engine.log")}, {"FAKE_ENGINE_CHUNK_DELAY_MS", "50"}};
        kt::Spawned spawned = kt::spawn_program(folder.program, {"-GUI", "in.wav", "out.mp3"}, options);
        ASSERT_TRUE(wait_until([&] { return contains(kt::read_file(folder.dir.file("engine.log")), "beEncodeChunk"); }));
        EXPECT_EQ(kt::work_files_in(folder.dir.path()).size(), 2u) << "the temporary file and the lock";
        kill(spawned.pid, signal_number);
        RunResult result = kt::finish_program(spawned);
        EXPECT_TRUE(result.signalled);
        EXPECT_EQ(result.signal, signal_number);
        EXPECT_EQ(kt::read_file(folder.dir.file("out.mp3")), kOldBytes);
        EXPECT_EQ(kt::work_files_in(folder.dir.path()), kNoWorkFiles);
    }
}

// ------------------------------------------------------------------ renamed mid-run

// The program reads its input from a FIFO that the test fills in two halves,
// doing `between` in the middle, while the run is under way.
RunResult run_with_a_pause(const ProgramFolder& folder, const std::vector<std::string>& args, const std::string& wav,
                           const std::function<void()>& between) {
    const std::string fifo = folder.dir.file("slow.wav");
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    kt::Spawned spawned = kt::spawn_program(folder.program, args);
    std::promise<void> go_on;
    std::thread writer([&, half = wav.size() / 2] {
        int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        auto put = [fd](const char* bytes, std::size_t count) {
            while (count > 0) {
                ssize_t done = write(fd, bytes, count);
                if (done <= 0) return;
                bytes += done;
                count -= static_cast<std::size_t>(done);
            }
        };
        put(wav.data(), half);
        go_on.get_future().wait();
        put(wav.data() + half, wav.size() - half);
        close(fd);
    });
    // The temporary file is there once the header has been read.
    const bool started = wait_until([&] { return kt::work_files_in(folder.dir.path()).size() == 2; });
    if (started) between();
    go_on.set_value();
    RunResult result = kt::finish_program(spawned);
    writer.join();
    EXPECT_TRUE(started) << "the run did not begin its output";
    return result;
}

std::string temporary_file_in(const std::string& folder) {
    for (const std::string& name : kt::work_files_in(folder))
        if (name.find("kovex-lock") == std::string::npos) return folder + "/" + name;
    return "";
}

TEST(AtomicOutput, TagsGoIntoTheFileTheRunWroteWhateverIsRenamed) {
    ProgramFolder folder(Engine::real);
    const std::string wav = stereo_wav(441000);
    kt::write_file(folder.dir.file("in.wav"), wav);
    ASSERT_EQ(run(folder, {"-GUI", "--tt", "Title", "in.wav", "reference.mp3"}).status, 0);
    const std::string reference = kt::read_file(folder.dir.file("reference.mp3"));
    const std::string decoy = "another MP3, put there meanwhile";

    // The output's name given to another file meanwhile: the run's MP3 replaces it whole.
    kt::write_file(folder.dir.file("out.mp3"), kOldBytes);
    RunResult result = run_with_a_pause(folder, {"-GUI", "--tt", "Title", "slow.wav", "out.mp3"}, wav, [&] {
        fs::rename(folder.dir.file("out.mp3"), folder.dir.file("moved.mp3"));
        kt::write_file(folder.dir.file("out.mp3"), decoy);
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(kt::read_file(folder.dir.file("out.mp3")) == reference) << "not the complete, tagged MP3";
    EXPECT_EQ(kt::read_file(folder.dir.file("moved.mp3")), kOldBytes);
    EXPECT_EQ(kt::work_files_in(folder.dir.path()), kNoWorkFiles);
    fs::remove(folder.dir.file("slow.wav"));

    // The temporary file renamed away and another put under its name: the
    // tags go into the run's own file, the other is neither tagged, renamed
    // nor removed, and the output keeps what it held.
    std::string temporary;
    std::string taken;
    kt::write_file(folder.dir.file("out.mp3"), kOldBytes);
    result = run_with_a_pause(folder, {"-GUI", "--tt", "Title", "slow.wav", "out.mp3"}, wav, [&] {
        temporary = temporary_file_in(folder.dir.path());
        taken = folder.dir.file("taken.mp3");
        fs::rename(temporary, taken);
        kt::write_file(temporary, decoy);
    });
    EXPECT_EQ(result.status, kFailure);
    EXPECT_EQ(result.err, "  Output file write error");
    EXPECT_EQ(kt::read_file(folder.dir.file("out.mp3")), kOldBytes);
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(kt::read_file(temporary), decoy);
    EXPECT_TRUE(kt::read_file(taken) == reference) << "the run's own file lacks its tags";
}

// ------------------------------------------------------------------ the screen around a failure

TEST(AtomicOutput, MergedStreamsKeepTheProgramsOrder) {
    // kovex in.wav nodir/out.mp3 2>&1 | cat: the banner, then the message.
    ProgramFolder folder(Engine::real);
    kt::write_file(folder.dir.file("in.wav"), stereo_wav(4410));
    RunResult alone = run(folder, {"in.wav", "nodir/out.mp3"});
    RunOptions merged;
    merged.errors_into_output = true;
    RunResult together = run(folder, {"in.wav", "nodir/out.mp3"}, merged);
    EXPECT_EQ(together.status, kFailure);
    EXPECT_FALSE(alone.out.empty());
    EXPECT_EQ(alone.err, " Error creating file nodir/out.mp3\n  No such file or directory\n");
    EXPECT_EQ(together.out, alone.out + alone.err);
}

}  // namespace
