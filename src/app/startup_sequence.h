// The program's start-up and shutdown, the same for the window and the
// console: one instance per user, the product version, consent, a fresh log
// file with its header, broken pipes ignored, then the front end's run; at
// the end the claim is given up.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/single_instance_lock.h"

class LogFile;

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
    // After the log's header: what the front end shows before its run
    // (the main window). False ends start-up. `log` is the program's log
    // file, started: the front end's runs and its own entries go there.
    virtual bool Open(LogFile& log) = 0;
    // The front end's run (the event loop, the console's one diagnosis);
    // the exit status.
    virtual int Run() = 0;
    // A message of start-up that ends it (another instance runs, the lock
    // cannot be taken), with the program's name as caption.
    virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
    // "Internal Error" with `code`, for a failure that ended start-up.
    virtual void ShowInternalError(const InternalErrorCause& cause) = 0;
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
    void ReleaseClaim() { instanceLock_.Release(); }

private:
    bool StartUp(StartupFrontEnd& frontEnd);

    SingleInstanceLock instanceLock_;
    std::atomic<bool> logStarted_{false};
    std::atomic<int> interruptSignal_{0};
};
