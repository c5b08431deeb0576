#pragma once

#include <string>
#include <vector>

// Crash records: one handler for eight signals and one for uncaught exceptions,
// each writing a record to "crash.txt" and to "crash.plist" (newest first) in the
// documents folder. The records are written inside the handler, before the
// process ends, with nothing but system calls on memory prepared at install.
class BTCrashReport {
  public:
    // Installs the handlers (once per process, as the first step of the launch). Installing
    // again takes the current documents folder.
    static void InitCrashReport();
    // The calling thread's stack as symbolised frame texts, innermost first, at most 128.
    static std::vector<std::string> backtrace();

    // The signal table, in order of installation and lookup.
    struct SignalEntry {
        int signal;
        const char* name;
    };
    static const std::vector<SignalEntry>& signalTable();
};

// The handlers behind InitCrashReport. crashSignalHandler records a signal of the table and
// then ends the process with it; others return at once.
void crashSignalHandler(int signal);
// Records the exception in flight (name, reason, call stack), then aborts.
[[noreturn]] void uncaughtExceptionHandler();
