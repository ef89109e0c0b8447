// The console's stand-in for the diagnosis view: it receives the run's
// messages like the window's view (each line as it comes, then one
// completion message), prints the lines on standard output or collects them
// for the JSON report, and, as the engine's observer, keeps the progress
// line on standard error.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "console/console_report.h"
#include "events/diagnosis_observer.h"
#include "platform/deadline.h"
#include "platform/window.h"

class ConsoleView : public VmWindow, public DiagnosisObserver {
public:
    explicit ConsoleView(bool json);

    // The worker's sends, handled on the worker's thread: nothing else
    // runs on the console's main thread meanwhile but the progress clock.
    LRESULT SendMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;
    bool PostMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

    // Blocks until the completion message has been handled, keeping the
    // progress line's seconds going; returns that message.
    unsigned WaitForCompletion();
    // After the run: the last line if it had no line end, or the JSON
    // report; clears the progress line.
    void Finish(int exitStatus);

    ConsoleReport& report() { return report_; }

    void StageStarted(DiagnosisStage stage, int row) override;
    void StageEnded(DiagnosisStage stage, int row, int result,
                    const std::string& errorText) override;
    void TextShown(unsigned id) override;
    void ExchangeStarted(int n, int total, bool delayed, int waitSeconds) override;
    void RemoteAccessEnded(int outcome, int verdict, const std::string& detail) override;
    void WebOrderReported(bool accepted, const std::string& errorText) override;

private:
    void OnLogMessage(const char* text);
    void OnCompletion(unsigned msg);
    void ShowProgressLocked();

    const bool json_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<unsigned> completion_;
    std::string pending_;                                  // printed text after the last line end
    std::optional<unsigned> pendingId_;                    // id of the next line, from TextShown
    std::string progress_;                                 // what runs now
    std::chrono::steady_clock::time_point progressSince_;  // since when, for its seconds
    std::optional<Deadline> deadline_;                     // a delayed answer's
    int exchange_ = 0;  // the remote-access exchange that runs, from 1
    int attempt_ = 0;   // its attempts so far
    ConsoleReport report_;
    std::chrono::steady_clock::time_point startedAt_;
};
