/*
 * Runs the program under test as a child process and collects what it writes, together with
 * helpers that build and inspect files. spawn_program forks a child whose standard input comes
 * from given bytes, a file or /dev/null, and whose output goes to pipes or a file, in an
 * environment that prepare_launch builds afresh. finish_program then polls the pipes, feeds the
 * input, enforces the deadline and reaps the child; run_program chains the two. ScratchDir and
 * ProgramFolder give each test its own /tmp folder, the latter holding copies of the program, an
 * engine and the ID3 tagger. The rest builds WAV and RIFF bytes, walks MP3 frame headers and
 * decodes MP3s with libmpg123.
 */
#include "support/test_support.h"

#include "music_wav.h"

#include <fcntl.h>
#include <mpg123.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The process's own environment, which prepare_launch scans for sanitizer settings.
extern char** environ;

namespace kt {

namespace fs = std::filesystem;

// Throws instead of leaving path_ empty, so a ScratchDir that exists always names a directory it
// created.
ScratchDir::ScratchDir() {
    // mkdtemp fills the X's with letters and digits only, so the path holds no '-'.
    char pattern[] = "/tmp/kovextestXXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// Errors go into ignored, so the destructor never throws, even when the folder has already been
// removed, as the install test does.
ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Give back write permission to anything a test locked, so it can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Each entry is changed when it is reached, before the increment descends into it, so a
        // directory a test made unreadable can still be listed. Symlinks are skipped because chmod
        // follows them and would change their target.
        if (!it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, ignored);
}

// dir is a new, empty folder, so the copies never meet an existing file; copy_file would throw on
// one.
ProgramFolder::ProgramFolder(Engine engine) {
    program = dir.file("kovex");
    fs::copy_file(KOVEX_PROGRAM, program);
    if (engine == Engine::real) fs::copy_file(KOVEX_REAL_ENGINE, dir.file("lame_enc.dll"));
    // With neither real nor fake, no lame_enc.dll is placed beside the program.
    if (engine == Engine::fake) fs::copy_file(KOVEX_FAKE_ENGINE, dir.file("lame_enc.dll"));
    // The ID3 tagger goes with the program, as it is installed.
    fs::copy_file(KOVEX_ID3_TAGGER, dir.file("kovex_id3.so"));
}

// One read of at most 64 KiB per call, made after poll reports the descriptor ready. End of file
// or a hard error marks it closed; EINTR and EAGAIN leave it open for the next poll.
static void drain(int fd, std::string& into, bool& open) {
    char buffer[65536];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        open = false;
    }
}

// Starts from an empty environment, not a copy: a fixed PATH, the suite's ASAN_, UBSAN_ and LSAN_
// variables, then the test's own pairs. For example, env {{"ASAN_OPTIONS", "x"}} drops the suite's
// ASAN_OPTIONS and appends "ASAN_OPTIONS=x". With no cwd given, the child runs in the program's
// own folder.
Launch prepare_launch(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env, const std::string& cwd) {
    Launch launch;
    launch.program = program;
    launch.env_text = {"PATH=/usr/bin:/bin"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Sanitizer settings of the suite reach the program too, unless the test sets its own.
        std::string text = *entry;
        // The name is the text before the first '='; rfind(prefix, 0) == 0 tests whether the name
        // starts with that prefix.
        std::string name = text.substr(0, text.find('='));
        bool sanitizer_setting = name.rfind("ASAN_", 0) == 0 || name.rfind("UBSAN_", 0) == 0 ||
                                 name.rfind("LSAN_", 0) == 0;
        bool overridden = false;
        for (const auto& chosen : env) overridden = overridden || chosen.first == name;
        if (sanitizer_setting && !overridden) launch.env_text.push_back(text);
    }
    for (const auto& [name, value] : env) launch.env_text.push_back(name + "=" + value);
    launch.args = args;
    launch.cwd = cwd.empty() ? fs::path(program).parent_path().string() : cwd;
    return launch;
}

// Runs in the child after fork and never returns. The argv and envp pointers point into the
// strings held by launch, which stays alive in this frame until execve replaces the process.
void exec_launch(Launch& launch) {
    std::vector<char*> argv{launch.program.data()};
    for (auto& arg : launch.args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : launch.env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Statuses 126 for a failed chdir and 127 for a failed execve tell these two failures apart in
    // RunResult.status.
    if (chdir(launch.cwd.c_str()) != 0) _exit(126);
    execve(launch.program.c_str(), argv.data(), envp.data());
    _exit(127);
}

// Standard output on a file, opened as a shell's redirect opens it.
static int open_redirect(const std::string& path, Redirect redirect) {
    // O_CLOEXEC keeps this descriptor out of the program except through the dup2 onto descriptor
    // 1.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (redirect == Redirect::truncate) flags |= O_TRUNC;
    if (redirect == Redirect::append) flags |= O_APPEND;
    // read_write replaces the flags entirely, giving neither truncation nor appending, so the
    // program writes from offset 0 over any existing bytes.
    if (redirect == Redirect::read_write) flags = O_RDWR | O_CREAT | O_CLOEXEC;
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    // after_bytes starts writing at the current end without O_APPEND, so any seek the program
    // makes is still honoured. With any other value, and no truncation, writing starts at offset
    // 0.
    if (redirect == Redirect::after_bytes) lseek(fd, 0, SEEK_END);
    return fd;
}

// Every descriptor is opened with O_CLOEXEC, so the program inherits only 0, 1 and 2. The caller
// must pass the result to finish_program, which closes the parent's descriptors and reaps the
// child.
Spawned spawn_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    int in_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.stdin_bytes && pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // F_SETPIPE_SZ changes how many bytes the output pipe holds before the program's writes block.
    if (options.pipe_size != 0) fcntl(out_pipe[1], F_SETPIPE_SZ, options.pipe_size);
    const int in_fd = options.stdin_bytes    ? in_pipe[0]
                      : !options.stdin_file.empty() ? open(options.stdin_file.c_str(), O_RDONLY | O_CLOEXEC)
                                                    : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) throw std::runtime_error("cannot open standard input");
    const int out_fd = options.stdout_file.empty() ? out_pipe[1] : open_redirect(options.stdout_file, options.stdout_redirect);

    // Built in the parent, so the child only turns it into argv and envp before execve.
    Launch launch = prepare_launch(program, args, options.env, options.cwd);

    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // setsid gives the child its own session, with no controlling terminal.
        setsid();
        // dup2 clears close-on-exec on the three; every other descriptor goes at exec,
        // so one closed below is truly closed.
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        // With errors_into_output, both streams share one pipe or file, so their order of writing
        // is kept in result.out.
        dup2(options.errors_into_output ? out_fd : err_pipe[1], 2);
        for (int fd : options.closed_descriptors) close(fd);
        // Only a root test run changes user; an ordinary user already has its permission bits
        // enforced. A failed change exits with 125.
        if (options.as_unprivileged_user && geteuid() == 0) {
            // Permission bits bind only an ordinary user; root reads everything.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        }
        if (options.file_size_limit != 0) {
            // Soft and hard limits are equal, so the program cannot raise them again.
            rlimit limit{options.file_size_limit, options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.address_space_limit != 0) {
            rlimit limit{options.address_space_limit, options.address_space_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        exec_launch(launch);
    }
    // The parent closes its copies of the write ends; otherwise the pipes would never report end
    // of file to finish_program.
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(in_fd);
    // A stdout file was dup2'd into the child and is not needed here.
    if (out_fd != out_pipe[1]) close(out_fd);
    // in stays -1 unless input bytes are given; finish_program polls and feeds it only then.
    Spawned spawned{child, out_pipe[0], err_pipe[0], -1, {}};
    if (options.stdin_bytes) {
        // Written as the program reads, never blocking the reading of its output.
        fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
        spawned.in = in_pipe[1];
        spawned.in_bytes = *options.stdin_bytes;
    }
    return spawned;
}

// Loops until both output pipes reach end of file, polling every 100 ms so the deadline is checked
// even while the program is silent. Input is written in whatever amounts the pipe accepts,
// interleaved with reading, so neither side blocks waiting for the other.
RunResult finish_program(const Spawned& spawned, double timeout_seconds) {
    pid_t child = spawned.pid;
    int out_fd = spawned.out;
    int err_fd = spawned.err;

    RunResult result;
    bool out_open = true;
    bool err_open = true;
    int in_fd = spawned.in;
    std::size_t fed = 0;
    // A program that stops reading its input must not end the test with SIGPIPE:
    // held back while feeding, and taken away unhandled afterwards.
    sigset_t pipe_signal;
    sigset_t previous_mask;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // SIGPIPE is blocked only while there is input to feed; a write to a closed pipe then fails
    // with EPIPE and is handled below instead of ending the test.
    if (in_fd >= 0) sigprocmask(SIG_BLOCK, &pipe_signal, &previous_mask);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(timeout_seconds * 1000));
    bool killed = false;
    while (out_open || err_open) {
        // Closing once everything is written gives the program end of file; with empty input bytes
        // this happens on the first pass.
        if (in_fd >= 0 && fed == spawned.in_bytes.size()) {
            close(in_fd);
            in_fd = -1;
        }
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        // A count of 2 leaves the input entry out once in_fd is -1.
        poll(fds, in_fd >= 0 ? 3 : 2, 100);
        // POLLHUP and POLLERR are handled too, so the final read that returns 0 marks the pipe
        // closed.
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(out_fd, result.out, out_open);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(err_fd, result.err, err_open);
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t wrote = write(in_fd, spawned.in_bytes.data() + fed, spawned.in_bytes.size() - fed);
            if (wrote > 0) {
                fed += static_cast<std::size_t>(wrote);
            } else if (errno != EAGAIN && errno != EINTR) {
                close(in_fd);  // the program closed its end
                in_fd = -1;
            }
        }
        // The child is killed once; the loop keeps running until its pipes close, so output
        // written before the kill is kept.
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            killed = true;
        }
    }
    if (in_fd >= 0) close(in_fd);
    if (spawned.in >= 0) {
        const timespec no_wait{0, 0};
        // Any SIGPIPE still pending from a failed write is taken off with a zero timeout, so
        // restoring the mask does not deliver it.
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
        }
        sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    }
    close(out_fd);
    close(err_fd);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    // Exit and signal are reported as a shell reports them: SIGKILL (9) gives status 137 and
    // signalled true. If neither applies, status keeps its default from RunResult.
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signalled = true;
        result.signal = WTERMSIG(wait_status);
        result.status = 128 + result.signal;
    }
    return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
    return finish_program(spawn_program(program, args, options), options.timeout_seconds);
}

// -1 when the shell did not exit normally, for example when it was killed by a signal; otherwise
// the command's exit status.
int shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A missing or unreadable file yields an empty string, not an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Replaces any existing contents; a failure to open the file writes nothing and reports nothing.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat does not follow symlinks, so a dangling symlink counts as existing.
bool file_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Names holding ".kovex-", sorted so tests can compare them as a list; an unreadable folder yields
// an empty list.
std::vector<std::string> work_files_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        std::string name = entry.path().filename().string();
        if (name.find(".kovex-") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The header states data.size() as its data length, so the result is a complete WAV whatever the
// format's fields claim.
std::string wav_file(const WavFormat& format, const std::string& data) {
    return wav_header(format.format_tag, format.channels, format.sample_rate, format.bits_per_sample,
                      static_cast<uint32_t>(data.size())) +
           data;
}

// Lowest byte first: 0xFFFE with 2 bytes gives "\xFE\xFF".
static std::string little_endian(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// The stated size may differ from the body, which lets tests build chunks whose size field lies.
// An odd body gets a pad byte that the size does not count.
std::string riff_chunk_stating(const std::string& id, uint32_t stated_size, const std::string& body) {
    std::string chunk = id + little_endian(stated_size, 4) + body;
    if (body.size() % 2 != 0) chunk.push_back('\0');
    return chunk;
}

std::string riff_chunk(const std::string& id, const std::string& body) {
    return riff_chunk_stating(id, static_cast<uint32_t>(body.size()), body);
}

// The RIFF size counts "WAVE" and every chunk, so it is 4 plus the chunks' bytes.
std::string riff_wave(const std::vector<std::string>& chunks) {
    std::string form = "WAVE";
    for (const std::string& chunk : chunks) form += chunk;
    return "RIFF" + little_endian(static_cast<uint32_t>(form.size()), 4) + form;
}

// Plain gives 16 bytes, with_cb_size 18 with a zero cbSize, and extensible 40: the tag becomes
// 0xFFFE and cbSize 22 is followed by the valid bits, the channel mask and a 16-byte subformat.
std::string fmt_body(const WavFormat& format, FmtForm form) {
    // The 16 plain fields as the canonical header holds them, bytes 20 to 35.
    std::string body = wav_header(format.format_tag, format.channels, format.sample_rate,
                                  format.bits_per_sample, 0)
                           .substr(20, 16);
    if (form == FmtForm::with_cb_size) body += little_endian(0, 2);
    if (form == FmtForm::extensible) {
        body.replace(0, 2, little_endian(0xFFFE, 2));
        // Mono on the centre speaker, else the first speaker positions in their order (3: left and right).
        const uint32_t speakers = format.channels == 1 ? 0x4u : format.channels <= 18 ? (1u << format.channels) - 1 : 0u;
        body += little_endian(22, 2) + little_endian(format.bits_per_sample, 2) + little_endian(speakers, 4);
        // KSDATAFORMAT_SUBTYPE_*: the old format tag, then a fixed tail.
        body += little_endian(format.format_tag, 2) +
                std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    return body;
}

WavFormat wav_format(uint16_t format_tag, uint16_t channels, uint32_t sample_rate, uint16_t bits_per_sample) {
    WavFormat format;
    format.format_tag = format_tag;
    format.channels = channels;
    format.sample_rate = sample_rate;
    format.bits_per_sample = bits_per_sample;
    return format;
}

// PCM tag 1 at 44100 Hz with 16 bits per sample.
WavFormat pcm_format(uint16_t channels) { return wav_format(1, channels, 44100, 16); }

// Each 16-bit little-endian sample holds its own index, with the high byte masked to 0x7F so
// values stay in 0 to 32767 and wrap: index 300 gives bytes 0x2C, 0x01, and index 32768 gives 0.
std::string counting_samples(uint32_t count) {
    std::string data;
    for (uint32_t i = 0; i < count; ++i) {
        data.push_back(static_cast<char>(i & 0xFF));
        data.push_back(static_cast<char>((i >> 8) & 0x7F));
    }
    return data;
}

// Forwards to the global music_samples from music_wav.h.
std::string music_samples(uint32_t frames, uint16_t channels, uint32_t sample_rate, uint32_t seed) {
    return ::music_samples(frames, channels, sample_rate, seed);
}

std::string default_record_bytes() {
    const unsigned char rows[96] = {
        0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x4B, 0x01, 0x00, 0x00, 0x44, 0xAC, 0x00, 0x00,
        0x44, 0xAC, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    std::string bytes(reinterpret_cast<const char*>(rows), sizeof rows);
    // Zero bytes fill the record out to 331 bytes after the table.
    return bytes + std::string(331 - sizeof rows, '\0');
}

// Copies the first sizeof(EngineConfig) bytes of the record, so EngineConfig must be no larger
// than 331 bytes.
EngineConfig default_record() {
    const std::string bytes = default_record_bytes();
    EngineConfig config;
    std::memcpy(&config, bytes.data(), sizeof config);
    return config;
}

// An empty result means the records match. A size mismatch reports only got's size; otherwise each
// differing 4-byte word is shown as a little-endian number. The last word may be shorter: for 331
// bytes it starts at offset 328 and holds 3 bytes.
std::string record_differences(const std::string& got, const std::string& want) {
    if (got.size() != want.size()) return "record of " + std::to_string(got.size()) + " bytes";
    std::string out;
    for (std::size_t offset = 0; offset < got.size(); offset += 4) {
        std::size_t width = std::min<std::size_t>(4, got.size() - offset);
        if (got.compare(offset, width, want, offset, width) == 0) continue;
        auto word = [&](const std::string& bytes) {
            uint32_t value = 0;
            for (std::size_t i = 0; i < width; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[offset + i])} << 8 * i;
            return std::to_string(value);
        };
        out += " byte " + std::to_string(offset) + ": got " + word(got) + ", want " + word(want) + ";";
    }
    return out;
}

// Walks frames from offset 0 and stops at the first bytes that are not a frame header, so input
// starting with an ID3 tag yields no frames. A reserved version, any layer but Layer III (field
// value 1), a reserved rate, or a bitrate index of 0 or 15 also stops the walk.
std::vector<FrameHeader> mp3_frames(const std::string& bytes) {
    static const int kBitratesV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kBitratesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int kRatesV1[4] = {44100, 48000, 32000, 0};
    std::vector<FrameHeader> frames;
    std::size_t offset = 0;
    while (offset + 4 <= bytes.size()) {
        auto b = [&](std::size_t i) { return static_cast<uint8_t>(bytes[offset + i]); };
        if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0) break;
        FrameHeader h;
        h.offset = offset;
        h.version_id = (b(1) >> 3) & 3;
        h.layer = (b(1) >> 1) & 3;
        h.crc = (b(1) & 1) == 0;
        int bitrate_index = b(2) >> 4;
        int rate_index = (b(2) >> 2) & 3;
        h.padding = (b(2) >> 1) & 1;
        h.private_bit = b(2) & 1;
        h.channel_mode = b(3) >> 6;
        h.copyright = (b(3) >> 3) & 1;
        h.original = (b(3) >> 2) & 1;
        h.emphasis = b(3) & 3;
        if (h.version_id == 1 || h.layer != 1 || rate_index == 3) break;
        h.bitrate_kbps = h.version_id == 3 ? kBitratesV1[bitrate_index] : kBitratesV2[bitrate_index];
        // Version 3 is MPEG-1, 2 is MPEG-2 and 0 is MPEG-2.5, whose rates are the MPEG-1 rates
        // divided by 1, 2 and 4.
        int divisor = h.version_id == 3 ? 1 : (h.version_id == 2 ? 2 : 4);
        h.sample_rate = kRatesV1[rate_index] / divisor;
        if (h.bitrate_kbps == 0) break;
        int coefficient = h.version_id == 3 ? 144 : 72;
        // For example, 128 kbps at 44100 Hz without padding gives 144 × 128000 / 44100 = 417
        // bytes, the fraction dropped.
        h.length = static_cast<std::size_t>(coefficient * h.bitrate_kbps * 1000 / h.sample_rate +
                                             (h.padding ? 1 : 0));
        frames.push_back(h);
        offset += h.length;
    }
    return frames;
}

DecodedAudio decode_mp3(const std::string& path) {
    // A function-local static, so mpg123_init runs once per process.
    static bool initialised = (mpg123_init() == MPG123_OK);
    DecodedAudio audio;
    if (!initialised) return audio;
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return audio;
    // MPG123_GAPLESS trims the encoder delay and padding that a LAME tag records, so one second of
    // input can decode to exactly 44100 frames per channel.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    // Output is restricted to signed 16-bit mono or stereo at every rate the library supports, so
    // the buffer can be read as int16_t samples.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle, path.c_str()) != MPG123_OK) {
        mpg123_delete(handle);
        return audio;
    }
    int encoding = 0;
    if (mpg123_getformat(handle, &audio.rate, &audio.channels, &encoding) != MPG123_OK) {
        mpg123_delete(handle);
        return audio;
    }
    unsigned char buffer[32768];
    for (;;) {
        std::size_t done = 0;
        int result = mpg123_read(handle, buffer, sizeof buffer, &done);
        const int16_t* values = reinterpret_cast<const int16_t*>(buffer);
        // done counts bytes, so done / 2 is the number of 16-bit samples read.
        audio.samples.insert(audio.samples.end(), values, values + done / 2);
        // ok is set only on reaching the end of the stream; an error on the way returns with the
        // samples read so far and ok left false.
        if (result == MPG123_DONE) {
            audio.ok = true;
            break;
        }
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    return audio;
}

}  // namespace kt
