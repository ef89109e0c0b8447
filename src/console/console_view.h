// The console's subscriber of a run: prints each shown line on standard
// output (with --json the run's report keeps them), keeps the progress line
// on standard error, keeps the run's report and wakes the console's main
// thread at the run's end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "console/console_report.h"
#include "events/diagnosis_events.h"
#include "platform/deadline.h"

class LogFile;

// The events arrive on the worker's thread: nothing else runs on the
// console's main thread meanwhile but the progress clock.
class ConsoleView : public DiagnosisEvents {
public:
    explicit ConsoleView(bool json);

    // The log the run's end is written to and whose path the report names:
    // the program's, once start-up has begun it.
    void SetLog(LogFile& log) { log_ = &log; }

    // Blocks until the run's end has been handled, keeping the progress
    // line's seconds going; returns how the run ended.
    RunEnd WaitForCompletion();
    // After the run: the last line if it had no line end, or the JSON
    // report; clears the progress line.
    void Finish(int exitStatus);

    ConsoleReport& report() { return report_; }

    void LineShown(const std::string& text, std::optional<unsigned> id) override;
    void StageStarted(DiagnosisStage stage, int row) override;
    // The remote-access plan's end stops a delayed answer's countdown.
    void StageEnded(const StageReport& check) override;
    void ExchangeStarted(const ExchangeProgress& progress) override;
    // Printed on standard error, as every box of the console is.
    void InternalError(const InternalErrorCause& cause) override;
    // Keeps the run's report for the JSON, the exit status and the bundle.
    void RunEnded(const RunReport& report) override;

private:
    void ShowProgressLocked();

    const bool json_;
    LogFile* log_ = nullptr;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<RunEnd> completion_;
    std::string pending_;                                  // printed text after the last line end
    std::string progress_;                                 // what runs now
    std::chrono::steady_clock::time_point progressSince_;  // since when, for its seconds
    std::optional<Deadline> deadline_;                     // a delayed answer's
    ConsoleReport report_;
    std::chrono::steady_clock::time_point startedAt_;
};
