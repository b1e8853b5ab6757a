// The signals whose default action ends the program, and which a run catches
// to leave nothing behind: no temporary file, no terminal without echo.
// Faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) are left to their default action
// and to the sanitizers, whose reports matter more there.
#pragma once

#include <signal.h>

#include <cstddef>

constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};
constexpr std::size_t kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
// The real-time signals (SIGRTMIN to SIGRTMAX) end the program too; their
// numbers are known only at run time.
