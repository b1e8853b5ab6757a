// The wait for Enter. Keys come from the controlling terminal, not from
// standard input (which may be a file or a pipe): the terminal is switched to
// reading single keys without echo, and its settings are put back as they
// were when the wait ends, when a signal ends the program meanwhile, and when
// one stops it (Ctrl-Z); on continuing (fg), single keys again.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "decisions/ending_signals.h"
#include "stages/key_wait.h"

namespace {

// What the signal handlers need to put the terminal back and to take it again.
volatile sig_atomic_t g_wait_active = 0;
int g_terminal = -1;
termios g_saved_settings;
termios g_key_settings;

// The handlers of the wait, and what each signal had before the wait.
constexpr int kMaxSignals = 128;
struct sigaction g_previous[kMaxSignals];
bool g_installed[kMaxSignals];

void restore_terminal() {
    if (g_wait_active) tcsetattr(g_terminal, TCSANOW, &g_saved_settings);
}

// Only while the program has the terminal: from the background, setting it
// would stop the program (SIGTTOU). The read then stops it, and the continue
// after fg comes back here.
void take_keys() {
    if (g_wait_active && tcgetpgrp(g_terminal) == getpgrp()) tcsetattr(g_terminal, TCSANOW, &g_key_settings);
}

void unblock(int signal_number) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void restore_and_end(int signal_number) {
    restore_terminal();
    // Whoever handled the signal before the wait (the output's clean-up, or
    // the default action) ends the program now.
    if (signal_number < kMaxSignals && g_installed[signal_number])
        sigaction(signal_number, &g_previous[signal_number], nullptr);
    unblock(signal_number);
    raise(signal_number);
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

// Ctrl-Z: the terminal as the shell expects it while the program is stopped.
void restore_and_stop(int signal_number) {
    const int saved_errno = errno;
    restore_terminal();
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction ours;
    sigaction(signal_number, &default_action, &ours);
    unblock(signal_number);
    raise(signal_number);
    // Continued.
    sigaction(signal_number, &ours, nullptr);
    take_keys();
    errno = saved_errno;
}

void continued(int) {
    const int saved_errno = errno;
    take_keys();
    errno = saved_errno;
}

void install(int signal_number, void (*handler)(int), bool unless_ignored) {
    if (signal_number >= kMaxSignals) return;
    g_installed[signal_number] = false;
    if (sigaction(signal_number, nullptr, &g_previous[signal_number]) != 0) return;
    // A program started with a signal ignored (SIGHUP under nohup) keeps ignoring it.
    if (unless_ignored && g_previous[signal_number].sa_handler == SIG_IGN) return;
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int ending : kEndingSignals) sigaddset(&action.sa_mask, ending);
    g_installed[signal_number] = sigaction(signal_number, &action, nullptr) == 0;
}

void catch_signals() {
    for (int signal_number : kEndingSignals) install(signal_number, restore_and_end, true);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        install(signal_number, restore_and_end, true);
    install(SIGTSTP, restore_and_stop, true);
    install(SIGCONT, continued, false);
}

void release_signals() {
    for (int signal_number = 1; signal_number < kMaxSignals; ++signal_number) {
        if (g_installed[signal_number]) sigaction(signal_number, &g_previous[signal_number], nullptr);
        g_installed[signal_number] = false;
    }
}

}  // namespace

void wait_for_enter() {
    // The prompt has no line end; it must be on the screen before the wait.
    std::fflush(stdout);

    int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return;
    termios saved;
    if (tcgetattr(terminal, &saved) != 0) {
        close(terminal);
        return;
    }

    termios keys = saved;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // Without this translation Enter arrives as the carriage return itself.
    keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IGNCR | INLCR);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;

    g_terminal = terminal;
    g_saved_settings = saved;
    g_key_settings = keys;
    catch_signals();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_wait_active = 1;

    if (tcsetattr(terminal, TCSANOW, &keys) == 0) {
        for (;;) {
            char key = 0;
            ssize_t got = read(terminal, &key, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // end of input or an error: as if Enter
            // Only Enter's carriage return; a line feed (Ctrl+J, or an Enter
            // typed ahead while the terminal still translated it) is a key like any other.
            if (key == '\r') break;
        }
    }

    // No handler may take the keys again, nor end the program between the
    // settings put back and the handlers given back.
    sigset_t all;
    sigset_t previous_mask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous_mask);
    tcsetattr(terminal, TCSANOW, &saved);
    g_wait_active = 0;
    release_signals();
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    g_terminal = -1;
    close(terminal);
}
