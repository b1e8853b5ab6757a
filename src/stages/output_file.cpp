#include "stages/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decisions/ending_signals.h"
#include "decisions/name_display.h"
#include "decisions/screen_texts.h"
#include "decisions/work_files.h"

namespace {

// What is on disk for an output that is not complete yet. The signal handler
// and the exit handler read it, so it lives here and not in RunFiles; the
// flags are set only once the names are in place.
struct PendingOutput {
    char final_name[PATH_MAX];
    char temporary_name[PATH_MAX];
    char lock_name[PATH_MAX];
    volatile sig_atomic_t temporary_exists;
    volatile sig_atomic_t lock_held;
    // Which files they are: a name can be given to another file meanwhile,
    // which is then not ours to remove.
    dev_t temporary_device;
    ino_t temporary_inode;
    dev_t lock_device;
    ino_t lock_inode;
    bool existed;  // the final name held a file: its mode and owner are kept
    struct stat existing;
    int file_lock = -1;  // a flock on the output file itself, where there is one, as a redirection has
};
PendingOutput g_pending;

// Removes `name` while it still names the file (device, inode). Async-signal-safe.
void remove_if_same(const char* name, dev_t device, ino_t inode) {
    struct stat named;
    if (lstat(name, &named) == 0 && named.st_dev == device && named.st_ino == inode) unlink(name);
}

// Removes what a run that did not complete leaves: its temporary file and its
// lock file. Async-signal-safe.
void remove_work_files() {
    if (g_pending.temporary_exists)
        remove_if_same(g_pending.temporary_name, g_pending.temporary_device, g_pending.temporary_inode);
    g_pending.temporary_exists = 0;
    if (g_pending.lock_held) remove_if_same(g_pending.lock_name, g_pending.lock_device, g_pending.lock_inode);
    g_pending.lock_held = 0;
}

void remove_work_files_and_end(int signal_number) {
    remove_work_files();
    // End as the signal would have ended the program without us.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

void catch_signal(int signal_number, const struct sigaction& action) {
    struct sigaction previous;
    // One ignored (SIGHUP under nohup) stays ignored; one already caught keeps its handler.
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) return;
    sigaction(signal_number, &action, nullptr);
}

// Once, with the first file that would be left behind. An early exit returns
// from main, so the exit handler removes the work files of a failed run.
void guard_work_files() {
    static bool guarded = false;
    if (guarded) return;
    guarded = true;
    std::atexit(remove_work_files);
    struct sigaction action = {};
    action.sa_handler = remove_work_files_and_end;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : kEndingSignals) catch_signal(signal_number, action);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) catch_signal(signal_number, action);
    // Past a file-size limit a write then fails and is reported like a full
    // disk, instead of the signal ending the run without a word.
    signal(SIGXFSZ, SIG_IGN);
}

std::string shown_on_errors(const char* name) { return displayed_name(name, isatty(STDERR_FILENO) == 1); }

void report_creation_failure(const char* name, int reason) {
    std::fprintf(stderr, " Error creating file %s", shown_on_errors(name).c_str());
    if (reason != 0) std::fprintf(stderr, "\n  %s\n", std::strerror(reason));
}

void report_in_use(const char* name) {
    std::fprintf(stderr, "  Output file is in use by another run: %s\n", shown_on_errors(name).c_str());
}

enum class LockOutcome { held, in_use, failed };

// The lock file is created when missing and removed by whoever holds it when
// done; a run that took the lock of a file removed meanwhile tries again.
LockOutcome take_lock(const char* lock_name, int& lock_descriptor, struct stat& lock_file) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Read-only is enough for flock, and lets runs of other users share the file.
        int descriptor = open(lock_name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0) return LockOutcome::failed;
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            close(descriptor);
            if (busy) return LockOutcome::in_use;
            return LockOutcome::failed;
        }
        struct stat held;
        struct stat named;
        if (fstat(descriptor, &held) == 0 && lstat(lock_name, &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            lock_descriptor = descriptor;
            lock_file = held;
            return LockOutcome::held;
        }
        close(descriptor);
    }
    errno = EAGAIN;
    return LockOutcome::failed;
}

// The lock file beside `path`, held in files.output_lock.
LockOutcome lock_beside(const char* path, RunFiles& files) {
    WorkFileNames work;
    if (!work_file_names_of(path, work)) {
        errno = ENAMETOOLONG;
        return LockOutcome::failed;
    }
    std::memcpy(g_pending.lock_name, work.lock, sizeof g_pending.lock_name);
    guard_work_files();
    struct stat lock_file;
    const LockOutcome outcome = take_lock(g_pending.lock_name, files.output_lock, lock_file);
    if (outcome == LockOutcome::held) {
        g_pending.lock_device = lock_file.st_dev;
        g_pending.lock_inode = lock_file.st_ino;
        g_pending.lock_held = 1;
    }
    return outcome;
}

// A flock on the file itself, which a run writing it through a redirection
// holds: flock, not fcntl locks, which would end when the engine closes its
// own descriptor of the file after writing the VBR header.
bool file_in_use(int descriptor) { return flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK; }

void release_lock(RunFiles& files) {
    if (g_pending.lock_held) {
        g_pending.lock_held = 0;
        remove_if_same(g_pending.lock_name, g_pending.lock_device, g_pending.lock_inode);
    }
    if (files.output_lock >= 0) close(files.output_lock);
    files.output_lock = -1;
    if (g_pending.file_lock >= 0) close(g_pending.file_lock);
    g_pending.file_lock = -1;
}

bool open_standard_output(const FileNames& names, RunFiles& files) {
    if (files.standard_output_closed) {
        std::fputs("  Cannot write the MP3 to standard output: it is closed", stderr);
        return false;
    }
    const int descriptor = files.mp3_standard_output;
    struct stat info;
    if (descriptor < 0 || fstat(descriptor, &info) != 0) {
        report_creation_failure(names.output_name, 0);
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        // The shell opened (and maybe truncated) the file; only the locks are
        // ours: on the file, and beside it where a named run takes its own.
        if (file_in_use(descriptor)) {
            report_in_use(names.output_name);
            return false;
        }
        g_pending.file_lock = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        char link[64];
        char path[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        const ssize_t length = readlink(link, path, sizeof path - 1);
        if (length > 0 && path[0] == '/') {
            path[length] = '\0';
            if (lock_beside(path, files) == LockOutcome::in_use) {
                report_in_use(names.output_name);
                return false;
            }
        }
        // It holds a whole MP3 only when the MP3 begins there: not after what
        // the file held (">>" onto a file that is not empty).
        const bool appending = (fcntl(descriptor, F_GETFL) & O_APPEND) != 0 && info.st_size != 0;
        files.output_descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        files.output_rewritable = files.output_descriptor >= 0 && lseek(descriptor, 0, SEEK_CUR) == 0 && !appending;
        if (files.output_rewritable)
            std::snprintf(files.output_path, sizeof files.output_path, "/proc/self/fd/%d", files.output_descriptor);
    }
    files.output = fdopen(descriptor, "wb");
    if (files.output == nullptr) {
        report_creation_failure(names.output_name, errno);
        return false;
    }
    return true;
}

// A FIFO, a device or anything else that is no regular file: written as it stands.
bool open_special_output(const FileNames& names, RunFiles& files) {
    int descriptor = open(names.output_name, O_RDWR | O_CLOEXEC);
    if (descriptor < 0 || (files.output = fdopen(descriptor, "wb")) == nullptr) {
        const int reason = errno;
        if (descriptor >= 0) close(descriptor);
        report_creation_failure(names.output_name, reason);
        return false;
    }
    return true;
}

}  // namespace

bool open_output_file(const FileNames& names, RunFiles& files) {
    files.output_rewritable = false;
    files.output_descriptor = -1;
    files.output_lock = -1;
    files.output_path[0] = '\0';
    if (std::strcmp(names.output_name, kStandardStream) == 0) return open_standard_output(names, files);

    PendingOutput& pending = g_pending;
    pending.existed = stat(names.output_name, &pending.existing) == 0;
    if (pending.existed && !S_ISREG(pending.existing.st_mode)) return open_special_output(names, files);
    // A link to a file is followed, so the file it leads to gets the MP3 and the link stays.
    struct stat link;
    const bool followed = pending.existed && lstat(names.output_name, &link) == 0 && S_ISLNK(link.st_mode) &&
                          realpath(names.output_name, pending.final_name) != nullptr;
    if (!followed) std::snprintf(pending.final_name, sizeof pending.final_name, "%s", names.output_name);
    // A file the user may not write stays as it is, as it would had it been opened for writing.
    if (pending.existed && faccessat(AT_FDCWD, pending.final_name, W_OK, AT_EACCESS) != 0) {
        report_creation_failure(names.output_name, errno);
        return false;
    }
    if (pending.existed) {
        // Also a run writing the file through a redirection holds it.
        pending.file_lock = open(pending.final_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (pending.file_lock >= 0 && file_in_use(pending.file_lock)) {
            report_in_use(names.output_name);
            return false;
        }
    }
    WorkFileNames work;
    if (!work_file_names_of(pending.final_name, work)) {
        report_creation_failure(names.output_name, ENAMETOOLONG);
        return false;
    }
    switch (lock_beside(pending.final_name, files)) {
        case LockOutcome::held:
            break;
        case LockOutcome::in_use:
            report_in_use(names.output_name);
            return false;
        case LockOutcome::failed:
            report_creation_failure(names.output_name, errno);
            return false;
    }
    std::memcpy(pending.temporary_name, work.temporary_template, sizeof pending.temporary_name);
    // Created anew under a name no one else uses; readable and writable by us
    // alone until it is complete and gets the output's mode.
    int descriptor = mkostemp(pending.temporary_name, O_CLOEXEC);
    if (descriptor < 0) {
        report_creation_failure(names.output_name, errno);
        return false;
    }
    struct stat created;
    if (fstat(descriptor, &created) != 0) {
        const int reason = errno;
        unlink(pending.temporary_name);
        close(descriptor);
        report_creation_failure(names.output_name, reason);
        return false;
    }
    pending.temporary_device = created.st_dev;
    pending.temporary_inode = created.st_ino;
    pending.temporary_exists = 1;
    files.output_descriptor = descriptor;
    std::snprintf(files.output_path, sizeof files.output_path, "/proc/self/fd/%d", descriptor);
    // Without /proc, the temporary name itself, which no one else uses.
    if (access(files.output_path, F_OK) != 0)
        std::snprintf(files.output_path, sizeof files.output_path, "%s", pending.temporary_name);
    const int stream_descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    files.output = stream_descriptor < 0 ? nullptr : fdopen(stream_descriptor, "wb+");
    if (files.output == nullptr) {
        const int reason = errno;
        if (stream_descriptor >= 0) close(stream_descriptor);
        report_creation_failure(names.output_name, reason);
        return false;
    }
    files.output_rewritable = true;
    return true;
}

bool complete_output_file(RunFiles& files) {
    if (files.output_descriptor < 0) {
        release_lock(files);
        return true;
    }
    const int descriptor = files.output_descriptor;
    bool complete = true;
    if (g_pending.temporary_exists) {
        // The mode (and, where we may, the owner) of the file it replaces; else
        // what a new file gets under the user's umask.
        mode_t mode;
        if (g_pending.existed) {
            mode = g_pending.existing.st_mode & 07777;
            if (fchown(descriptor, g_pending.existing.st_uid, g_pending.existing.st_gid) != 0) {
                // Not ours to give away: the file becomes ours, as a new one would.
            }
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        complete = fchmod(descriptor, mode) == 0;
    }
    complete = complete && fsync(descriptor) == 0;
    if (complete && g_pending.temporary_exists) {
        // Renamed only while the name still leads to the file we wrote.
        struct stat ours;
        struct stat named;
        complete = fstat(descriptor, &ours) == 0 && lstat(g_pending.temporary_name, &named) == 0 &&
                   ours.st_dev == named.st_dev && ours.st_ino == named.st_ino &&
                   rename(g_pending.temporary_name, g_pending.final_name) == 0;
        if (complete) {
            g_pending.temporary_exists = 0;
            // The rename itself reaches the disk with its folder.
            std::string folder(g_pending.final_name);
            const std::size_t slash = folder.rfind('/');
            folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
            int folder_descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder_descriptor >= 0) {
                fsync(folder_descriptor);
                close(folder_descriptor);
            }
        }
    }
    if (!complete) {
        std::fputs(kOutputWriteError, stderr);
        return false;
    }
    close(descriptor);
    files.output_descriptor = -1;
    release_lock(files);
    return true;
}
