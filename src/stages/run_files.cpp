#include "stages/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "decisions/name_display.h"
#include "decisions/screen_texts.h"
#include "decisions/audio_format.h"

namespace {

bool is_standard_stream(const char* name) { return std::strcmp(name, kStandardStream) == 0; }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string shown_on_errors(const char* name) { return displayed_name(name, isatty(STDERR_FILENO) == 1); }

}  // namespace

void program_path(const char* fallback, char (&path)[PATH_MAX]) {
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
    } else {
        std::snprintf(path, sizeof path, "%s", fallback);
    }
}

void prepare_standard_streams(RunFiles& files) {
    bool closed[3] = {};
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        closed[descriptor] = true;
        // The lowest free descriptor is the one that is closed.
        int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
    files.standard_input_closed = closed[0];
    files.standard_output_closed = closed[1];
    // Each text is one write at once; the screen texts are few and the
    // progress line is flushed after every chunk anyway.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void give_standard_output_to_the_mp3(RunFiles& files) {
    std::fflush(stdout);
    files.mp3_standard_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // Unbuffered like standard error, so that both keep their order there.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

bool open_input_file(const FileNames& names, RunFiles& files) {
    if (is_standard_stream(names.input_name)) {
        if (files.standard_input_closed) {
            std::fputs("  Cannot read the input from standard input: it is closed", stderr);
            return false;
        }
        files.input = stdin;
        return true;
    }
    files.input = std::fopen(names.input_name, "rb");
    if (files.input == nullptr) {
        const int reason = errno;
        std::fprintf(stderr, " Could not find %s", shown_on_errors(names.input_name).c_str());
        // "Could not find" says all for a name that is not there; anything else gets its reason.
        if (reason != ENOENT) std::fprintf(stderr, "\n  %s\n", std::strerror(reason));
        return false;
    }
    return true;
}

uint64_t measure_input_size(std::FILE* input) {
    struct stat info;
    if (fstat(fileno(input), &info) == 0 && S_ISREG(info.st_mode)) return static_cast<uint64_t>(info.st_size);
    if (fseeko(input, 0, SEEK_END) != 0) return kUnknownSize;
    off_t position = ftello(input);
    return position < 0 ? kUnknownSize : static_cast<uint64_t>(position);
}

bool output_spares_input(const FileNames& names, const RunFiles& files) {
    // Two names can lead to one file; opening it for writing would truncate the input unread.
    struct stat input_info;
    struct stat output_info;
    bool output_known = is_standard_stream(names.output_name) ? fstat(files.mp3_standard_output, &output_info) == 0
                                                                : stat(names.output_name, &output_info) == 0;
    if (fstat(fileno(files.input), &input_info) == 0 && output_known && same_file(input_info, output_info)) {
        std::fprintf(stderr, " Output file would overwrite the input file %s",
                     shown_on_errors(names.output_name).c_str());
        return false;
    }
    return true;
}

bool close_run_files(RunFiles& files) {
    // Standard input was not opened here, so it is not closed here either.
    if (files.input != stdin) std::fclose(files.input);
    files.input = nullptr;
    // Writes are buffered, so a full disk may show only here; such a file is not complete.
    bool output_complete = std::fflush(files.output) == 0;
    output_complete = std::fclose(files.output) == 0 && output_complete;
    files.output = nullptr;
    if (!output_complete) std::fputs(kOutputWriteError, stderr);
    return output_complete;
}
