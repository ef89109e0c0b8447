// The program's start-up and shutdown, the same for the window and the
// console: one instance per user, the product version, consent, a fresh log
// file with its header, the socket library, then the front end's run; at
// the end the socket library and the claim are given up.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/vmmultiexecdetector.h"

// Exit statuses of the program.
constexpr int kExitVerdict = 0;       // the window was closed; a console run's checks passed
constexpr int kExitStartFailed = 1;   // refused terms, another instance, a failure, no display
constexpr int kExitUsage = 2;         // the command line was wrong
constexpr int kExitTerminated = 3;    // a console run ended without a verdict
constexpr int kExitUnfavourable = 4;  // a console run's verdict names something blocked or failed
constexpr int kExitOutputFailed = 5;  // standard output or the bundle could not be written

// Whether a message of start-up is an error.
enum class MessageIcon { kNone, kError };

// What the window and the console each do their own way.
class StartupFrontEnd {
public:
    virtual ~StartupFrontEnd() = default;
    // The terms of use; true only when the user agreed.
    virtual bool AskConsent() = 0;
    // After the socket library: what the front end shows before its run
    // (the main window). False ends start-up.
    virtual bool Open() = 0;
    // The front end's run (the message loop, the console's one diagnosis);
    // the exit status.
    virtual int Run() = 0;
    // A message of start-up that ends it (another instance runs, the lock
    // cannot be taken), with the program's name as caption.
    virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
    // "Internal Error" with the thread's last error, for a failure that
    // ended start-up.
    virtual void ShowInternalError() = 0;
};

class StartupSequence {
public:
    StartupSequence();
    StartupSequence(const StartupSequence&) = delete;
    StartupSequence& operator=(const StartupSequence&) = delete;

    // Start-up, the front end's run while it succeeded, then shutdown.
    // kExitStartFailed when start-up ended early; 0 when a signal came
    // during start-up; else what the front end's run returned.
    int Run(StartupFrontEnd& frontEnd);

    // Where the log file goes: "$TMPDIR/<appname>.log" when TMPDIR is set
    // and absolute, else in the user's own directory below /tmp,
    // "/tmp/<appname>-<uid>/<appname>.log".
    static std::string LogFilePath(const std::string& appName);

    // A signal ends the program: the log's last entry says which (once the
    // log file has been started), and the single-instance claim is given
    // up. Any thread; the caller ends the process or closes the window.
    void OnInterrupt(int signo);
    // The signal that ends the program, 0 while none came.
    int interruptSignal() const { return interruptSignal_; }

    // Gives up the single-instance claim before the process ends.
    void ReleaseClaim() { executionDetector_.Release(); }

    // The socket library, one call each way; tests stand in for them.
    std::function<int()> startSockets;
    std::function<void()> cleanupSockets;
    // 0: the socket library was started and is cleaned up at exit; -1: its
    // start-up was never tried.
    int32_t winsockStatus() const { return winsockStatus_; }

private:
    bool StartUp(StartupFrontEnd& frontEnd);

    CVmMultipleExecutionDetector executionDetector_;
    std::string modulePath_;  // the program file, whose version record is read
    int32_t winsockStatus_ = -1;
    std::atomic<bool> logStarted_{false};
    std::atomic<int> interruptSignal_{0};
};
