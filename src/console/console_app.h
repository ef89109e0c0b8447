// Console mode: the front end of the start-up sequence with the consent
// asked on the terminal, then one diagnosis run through the engine whose
// lines go to standard output, and the exit status that says how it ended.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/production_run.h"
#include "app/startup_sequence.h"

class ConsoleView;

struct ConsoleOptions {
    bool remoteAccess = false;  // the run of the window's option command
    bool acceptTerms = false;   // no question: for scripts
    bool json = false;          // one JSON object instead of the lines
    std::string bundle;         // after the run, the support bundle to this path
    bool force = false;         // ... which may replace an existing file
};

// An answer to the consent question.
enum class ConsentAnswer { kYes, kNo, kAgain };
ConsentAnswer ReadConsentAnswer(const std::string& line);

// What the console's run executes on its worker thread;
// RunProductionDiagnosis unless replaced (tests run the engine with fake
// probes through it).
void SetConsoleThreadProc(DiagnosisRun proc);

class ConsoleFrontEnd : public StartupFrontEnd {
public:
    explicit ConsoleFrontEnd(const ConsoleOptions& options);
    ~ConsoleFrontEnd() override;
    ConsoleFrontEnd(const ConsoleFrontEnd&) = delete;
    ConsoleFrontEnd& operator=(const ConsoleFrontEnd&) = delete;

    // The terms on standard error (through a pager on a terminal) and a
    // yes/no question on standard input; a refusal, or the end of input,
    // is said in one line on standard error.
    bool AskConsent() override;
    // No window: the console view takes the lines.
    bool Open(LogFile& log) override;
    // The one run, from its start to its end, its output and its bundle;
    // kExitVerdict, kExitUnfavourable, kExitTerminated or kExitOutputFailed,
    // kExitStartFailed when it could not start.
    int Run() override;
    void ShowMessage(const std::string& text, MessageIcon icon) override;
    void ShowInternalError(const InternalErrorCause& cause) override;

private:
    // The bundle after the run; false, said on standard error, when it
    // could not be written.
    bool WriteBundle();

    ConsoleOptions options_;
    std::unique_ptr<ConsoleView> view_;
    LogFile* log_ = nullptr;  // from Open on
};
