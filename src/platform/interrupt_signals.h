// Ctrl-C on the terminal, a logout and kill: SIGINT, SIGHUP and SIGTERM
// reach the program as a call on a thread of its own, not as a handler that
// interrupts whatever runs, so the program can log why it ends, give up its
// claim and choose its exit status.
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <thread>

class InterruptSignals {
public:
    // Blocks the three signals in the calling thread, and so in every thread
    // started after it: construct it before any other thread exists. Then
    // no system call anywhere is cut short by them.
    InterruptSignals();
    // Stop. The signals stay blocked: the process is ending, and one that
    // came meanwhile must not end it now.
    ~InterruptSignals();
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    // Starts watching: `onSignal` runs on the watching thread with the first
    // signal's number; later signals are ignored. False when the thread or
    // its descriptors cannot be made (the signals then stay blocked and
    // pending, and nothing else changes).
    bool Start(std::function<void(int signo)> onSignal);

    // Stops watching and waits for a call of onSignal in progress to end;
    // after it, onSignal runs no more. Not from onSignal itself.
    void Stop();

    // "SIGINT", "SIGTERM", "SIGHUP"; "signal <n>" for any other.
    static std::string Name(int signo);

private:
    void Watch();

    sigset_t set_{};
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::function<void(int)> onSignal_;
    std::thread thread_;
};
