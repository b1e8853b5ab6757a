#include "stages/folder_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decisions/job_request.h"
#include "decisions/job_screen.h"

extern char** environ;

namespace {

enum class FileState { pending, skipped, running, done, failed, stopped };

struct JobFile {
    std::string input;   // as found: the named file, or the named folder joined with the path under it
    std::string output;
    double seconds = 0;
    bool output_existed = false;
    FileState state = FileState::pending;
    std::string reason;
};

// What is kept of a run's streams: its errors whole up to a bound, of its
// screen the last bytes (the latest progress line, or a refusal).
constexpr std::size_t kErrorsKept = 4096;
constexpr std::size_t kScreenTailKept = 512;

struct FileRun {
    pid_t pid = -1;
    int screen = -1;  // read ends of the run's standard output and standard error
    int errors = -1;
    std::size_t file = 0;
    std::string error_text;
    std::string screen_tail;
    int percent = 0;
    bool terminated = false;  // sent SIGTERM by the job
};

// --- the plan: which files, where their MP3s go ---

std::string joined(const std::string& folder, const std::string& name) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path == "/" ? path + name : path + "/" + name;
}

struct FolderId {
    dev_t device;
    ino_t inode;
};

// Every audio file under `folder`, depth first in the order of sorted names.
// Hidden entries (".DS_Store", "._01.flac" that copies from a Mac leave) are
// passed over, and a folder that holds itself through a link is walked once.
void walk_folder(const std::string& folder, const std::string& relative, std::vector<FolderId>& ancestors,
                 std::vector<JobFile>& files) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = joined(folder, name);
        struct stat info;
        if (stat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            bool seen = false;
            for (const FolderId& id : ancestors) seen = seen || (id.device == info.st_dev && id.inode == info.st_ino);
            if (seen) continue;
            ancestors.push_back({info.st_dev, info.st_ino});
            walk_folder(path, relative + name + "/", ancestors, files);
            ancestors.pop_back();
        } else if (S_ISREG(info.st_mode) && is_audio_name(name.c_str())) {
            JobFile file;
            file.input = path;
            file.output = relative + name;  // made the output's path below
            files.push_back(file);
        }
    }
}

std::string last_part(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

FileTime time_of(const struct timespec& time) { return {time.tv_sec, time.tv_nsec}; }

// A named folder is walked; any other name is encoded as a file, and one that
// does not exist is left for its run to refuse with the usual message.
std::vector<JobFile> plan_files(const JobRequest& job, AudioSeconds audio_seconds) {
    std::vector<JobFile> files;
    for (const char* name : job.inputs) {
        struct stat info;
        if (stat(name, &info) == 0 && S_ISDIR(info.st_mode)) {
            std::vector<FolderId> ancestors{{info.st_dev, info.st_ino}};
            walk_folder(name, "", ancestors, files);
        } else {
            JobFile file;
            file.input = name;
            file.output = last_part(name);
            files.push_back(file);
        }
    }
    std::vector<std::string> outputs;
    for (JobFile& file : files) {
        file.output = job_output_path(job.output_folder, file.output);
        outputs.push_back(file.output);
    }
    const std::vector<long> earlier = earlier_same_output(outputs);
    for (std::size_t i = 0; i < files.size(); ++i) {
        JobFile& file = files[i];
        if (earlier[i] >= 0) {
            file.state = FileState::failed;
            file.reason = kSameOutputReason + files[static_cast<std::size_t>(earlier[i])].input;
            continue;
        }
        struct stat input_info;
        struct stat output_info;
        const bool input_found = stat(file.input.c_str(), &input_info) == 0;
        file.output_existed = stat(file.output.c_str(), &output_info) == 0;
        if (input_found && skip_file(file.output_existed, time_of(output_info.st_mtim), time_of(input_info.st_mtim),
                                     job.force)) {
            file.state = FileState::skipped;
            continue;
        }
        file.seconds = audio_seconds(file.input.c_str());
    }
    return files;
}

// The folders that hold `path`, made as needed; "" or the reason they could not be.
std::string make_folders_for(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) continue;
        return "could not make the folder " + folder + ": " + std::strerror(errno);
    }
    return "";
}

unsigned cores_to_use() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    const int count = CPU_COUNT(&cpus);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

// --- the signals that end the job ---

volatile sig_atomic_t stop_signal = 0;

void note_stop(int signal_number) { stop_signal = signal_number; }

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The stop signals are caught, and held back but while the job waits for its
// runs, so that none can slip in between a look at the flag and the wait. One
// ignored when the job began (a job started with nohup) stays ignored.
struct SignalState {
    sigset_t previous_mask;
    struct sigaction previous[sizeof kStopSignals / sizeof kStopSignals[0]];
};

void catch_stop_signals(SignalState& state) {
    sigset_t stops;
    sigemptyset(&stops);
    for (std::size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i) {
        sigaction(kStopSignals[i], nullptr, &state.previous[i]);
        if (state.previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = note_stop;
        sigemptyset(&action.sa_mask);
        sigaction(kStopSignals[i], &action, nullptr);
        sigaddset(&stops, kStopSignals[i]);
    }
    sigprocmask(SIG_BLOCK, &stops, &state.previous_mask);
}

// A stop signal sent to the whole process group (Ctrl-C) reaches the runs too:
// one may end of it before the job has taken its own, still held back.
bool stop_signal_waiting() {
    sigset_t waiting;
    if (sigpending(&waiting) != 0) return false;
    for (int signal_number : kStopSignals)
        if (sigismember(&waiting, signal_number) == 1) return true;
    return false;
}

// The mask first: a signal still held back reaches the job's handler, not the
// default action that would end the job before its last line.
void release_stop_signals(const SignalState& state) {
    sigprocmask(SIG_SETMASK, &state.previous_mask, nullptr);
    for (std::size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i)
        sigaction(kStopSignals[i], &state.previous[i], nullptr);
}

// --- the runs ---

// Starts this program on one file: standard input from /dev/null, its screen
// and its errors into pipes, the signal mask of an ordinary start.
bool start_file_run(const char* program_name, const JobRequest& job, const JobFile& file, FileRun& run,
                    std::string& reason) {
    int screen_pipe[2];
    int error_pipe[2];
    if (pipe2(screen_pipe, O_CLOEXEC) != 0) {
        reason = std::string("could not start: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(error_pipe, O_CLOEXEC) != 0) {
        reason = std::string("could not start: ") + std::strerror(errno);
        close(screen_pipe[0]);
        close(screen_pipe[1]);
        return false;
    }
    std::vector<std::string> words = file_run_words(job, file.input, file.output);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_name));
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, screen_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error_pipe[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // The running program itself, even if its file was replaced since it started.
    const int error = posix_spawn(&run.pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(screen_pipe[1]);
    close(error_pipe[1]);
    if (error != 0) {
        close(screen_pipe[0]);
        close(error_pipe[0]);
        reason = std::string("could not start: ") + std::strerror(error);
        return false;
    }
    run.screen = screen_pipe[0];
    run.errors = error_pipe[0];
    return true;
}

void keep_last(std::string& text, std::size_t bound) {
    if (text.size() > bound) text.erase(0, text.size() - bound);
}

// Reads what the run wrote on one of its streams; closes it at its end.
void read_stream(int& descriptor, std::string& kept, std::size_t bound) {
    char buffer[4096];
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        close(descriptor);
        descriptor = -1;
        return;
    }
    kept.append(buffer, static_cast<std::size_t>(got));
    keep_last(kept, bound);
}

// --- the screen ---

struct Screen {
    bool gui = false;
    bool live_line_shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn;
};

void screen_write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void show_file_line(Screen& screen, const std::string& line) {
    screen_write(screen.live_line_shown ? over_live_line(line) : line);
    screen.live_line_shown = false;
}

JobProgress progress_of(const std::vector<JobFile>& files, const std::vector<FileRun>& runs, const Screen& screen) {
    JobProgress progress{};
    for (const JobFile& file : files) {
        if (file.state == FileState::skipped) continue;
        ++progress.files_total;
        progress.audio_total += file.seconds;
        if (file.state == FileState::done || file.state == FileState::failed) {
            ++progress.files_done;
            progress.audio_done += file.seconds;
        }
    }
    for (const FileRun& run : runs) progress.audio_done += files[run.file].seconds * run.percent / 100;
    progress.elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - screen.start).count();
    return progress;
}

void show_live_line(Screen& screen, const std::vector<JobFile>& files, const std::vector<FileRun>& runs) {
    if (screen.gui) return;
    screen_write(job_progress_line(progress_of(files, runs, screen)));
    screen.live_line_shown = true;
    screen.drawn = std::chrono::steady_clock::now();
}

// --- a run's end ---

void end_file_run(FileRun& run, std::vector<JobFile>& files, Screen& screen) {
    int wait_status = 0;
    while (waitpid(run.pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    JobFile& file = files[run.file];
    const RunEnd end = WIFEXITED(wait_status) ? RunEnd{true, WEXITSTATUS(wait_status)}
                                              : RunEnd{false, WTERMSIG(wait_status)};
    if (end.exited && end.status == 0) {
        struct stat info;
        const uint64_t bytes = stat(file.output.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
        file.state = FileState::done;
        show_file_line(screen, done_file_line(file.input, file.seconds, bytes));
        return;
    }
    if (run.terminated) {
        // Ended by the job: no MP3 may look finished. Where none stood before,
        // whatever is under its name now is the run's unfinished work.
        file.state = FileState::stopped;
        if (!file.output_existed) unlink(file.output.c_str());
        return;
    }
    file.state = FileState::failed;
    file.reason = failure_reason(end, run.error_text, run.screen_tail);
    show_file_line(screen, failed_file_line(file.input, file.reason));
}

}  // namespace

bool run_folder_job(const char* program_name, int count, const char* const* words, AudioSeconds audio_seconds) {
    JobRequest job;
    const JobVerdict verdict = decide_job_request(count, words, job);
    for (const char* word : job.unknown_switches) std::fprintf(stderr, "  Ignoring unknown switch %s\n", word);
    if (verdict != JobVerdict::accepted) {
        std::fputs(job_refusal_text(verdict), stdout);
        return false;
    }
    std::vector<JobFile> files = plan_files(job, audio_seconds);
    const unsigned jobs = job.jobs != 0 ? job.jobs : cores_to_use();
    Screen screen;
    screen.gui = job.gui;
    for (JobFile& file : files)
        if (file.state == FileState::failed) show_file_line(screen, failed_file_line(file.input, file.reason));

    SignalState signals;
    catch_stop_signals(signals);
    std::vector<FileRun> runs;
    std::size_t next = 0;
    bool stopping = false;
    show_live_line(screen, files, runs);
    for (;;) {
        while (!stopping && runs.size() < jobs && next < files.size()) {
            JobFile& file = files[next];
            FileRun run;
            run.file = next++;
            if (file.state != FileState::pending) continue;
            std::string reason = make_folders_for(file.output);
            if (reason.empty() && start_file_run(program_name, job, file, run, reason)) {
                file.state = FileState::running;
                runs.push_back(run);
                continue;
            }
            file.state = FileState::failed;
            file.reason = reason;
            show_file_line(screen, failed_file_line(file.input, file.reason));
        }
        if (runs.empty()) break;

        std::vector<pollfd> watched;
        for (const FileRun& run : runs) {
            if (run.screen >= 0) watched.push_back({run.screen, POLLIN, 0});
            if (run.errors >= 0) watched.push_back({run.errors, POLLIN, 0});
        }
        const struct timespec second = {1, 0};
        ppoll(watched.data(), watched.size(), &second, &signals.previous_mask);
        if (!stopping && (stop_signal != 0 || stop_signal_waiting())) {
            stopping = true;
            for (FileRun& run : runs) {
                kill(run.pid, SIGTERM);
                run.terminated = true;
            }
        }
        for (const pollfd& polled : watched) {
            if (polled.revents == 0) continue;
            for (FileRun& run : runs) {
                if (polled.fd == run.screen) {
                    read_stream(run.screen, run.screen_tail, kScreenTailKept);
                    const int percent = gui_progress_percent(run.screen_tail);
                    if (percent >= 0) run.percent = percent;
                } else if (polled.fd == run.errors) {
                    read_stream(run.errors, run.error_text, kErrorsKept);
                }
            }
        }
        // A run whose streams have both ended is reaped.
        bool ended = false;
        for (auto run = runs.begin(); run != runs.end();) {
            if (run->screen >= 0 || run->errors >= 0) {
                ++run;
                continue;
            }
            end_file_run(*run, files, screen);
            run = runs.erase(run);
            ended = true;
        }
        if (!stopping && (ended || std::chrono::steady_clock::now() - screen.drawn >= std::chrono::seconds(1)))
            show_live_line(screen, files, runs);
    }
    release_stop_signals(signals);

    unsigned encoded = 0;
    unsigned skipped = 0;
    unsigned to_encode = 0;
    std::vector<FailedFile> failures;
    for (const JobFile& file : files) {
        encoded += file.state == FileState::done;
        skipped += file.state == FileState::skipped;
        to_encode += file.state != FileState::skipped;
        if (file.state == FileState::failed) failures.push_back({file.input, file.reason});
    }
    if (stopping) {
        screen_write(job_interrupted_text(encoded, to_encode));
        return false;
    }
    if (!job.gui) screen_write(job_summary_text(encoded, skipped, failures));
    return failures.empty();
}
