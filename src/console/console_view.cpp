// What a console run prints. OBSERVABLE: users and scripts read these
// lines byte for byte; keep them as they are.
#include "console/console_view.h"

#include <cstdio>

#include "console/console_terminal.h"
#include "events/check_plan.h"
#include "log/log_file.h"
#include "log/log_texts.h"
#include "platform/error.h"

namespace {

// The progress text for a stage. For a service port, row 2 of a three-row plan with port 8080
// gives "Checking service port 8080 (2 of 3)..."; when no plan row is found the port is left out.
std::string StageProgress(DiagnosisStage stage, int row) {
    switch (stage) {
        case DiagnosisStage::kInstalledService:
            return "Checking for an installed vemo-box...";
        case DiagnosisStage::kNameResolution:
            return "Checking name resolution...";
        case DiagnosisStage::kHttp:
            return "Checking HTTP (" + std::to_string(row) + ")...";
        case DiagnosisStage::kHttps:
            return "Checking HTTPS (" + std::to_string(row) + ")...";
        case DiagnosisStage::kServicePort: {
            const PlanRow* target = FindPlanRow(stage, row);
            return "Checking service port " + (target ? std::to_string(target->port) : "") + " (" +
                   std::to_string(row) + " of " + std::to_string(PlanRows(stage).size()) + ")...";
        }
        case DiagnosisStage::kRemoteAccess:
            return "Checking remote access...";
        case DiagnosisStage::kWebOrder:
            return "Reporting the result to web order...";
    }
    // Reached only for a value outside the cases above; an empty text clears the progress line.
    return "";
}

}  // namespace

// Two clocks: the system clock gives the report its start as a date and time, the steady one
// measures the duration, which a change of the system's time must not distort.
ConsoleView::ConsoleView(bool json) : json_(json) {
    report_.started = std::chrono::system_clock::now();
    startedAt_ = std::chrono::steady_clock::now();
}

void ConsoleView::LineShown(const std::string& text, std::optional<unsigned>) {
    if (json_) {
        return;  // the run's report keeps the line
    }
    const std::string shown = ShownLineText(text);
    std::lock_guard lock(mutex_);
    // Whole lines only, so a line is never broken by the progress line.
    pending_ += shown;
    // Prints up to the last line end and keeps the rest. If "ab" is pending and "c\nde" arrives,
    // "abc\n" goes out and "de" waits for a later line or for Finish.
    const size_t end = pending_.rfind('\n');
    if (end != std::string::npos) {
        ConsoleTerminal::Get().Out(pending_.substr(0, end + 1));
        pending_.erase(0, end + 1);
    }
}

void ConsoleView::InternalError(const InternalErrorCause& cause) {
    SayInternalError(cause);
}

// The log is written before completion_ is set, so the main thread cannot go on to Finish while
// the run's last log line is still being written.
void ConsoleView::RunEnded(const RunReport& report) {
    const RunEnd end = report.end;
    // As the window's end of a run: it goes to the log, and a log that
    // cannot be written is said, not hidden.
    try {
        if (log_ != nullptr) {
            log_->Write(LOG_INFO, end == RunEnd::kVerdict ? log_text::kRunFinished
                                                          : log_text::kRunTerminated);
        }
    } catch (...) {
        SayInternalError(CurrentErrorCause());
    }
    std::lock_guard lock(mutex_);
    // Stored under the same lock as completion_, so whoever sees the run as ended also sees its
    // report.
    report_.run = report;
    completion_ = end;
    ended_.notify_all();
}

RunEnd ConsoleView::WaitForCompletion() {
    std::unique_lock lock(mutex_);
    // completion_ is tested before each wait, so an end that came earlier is not missed and a
    // spurious wake-up does no harm. The 250 ms limit only keeps the seconds moving; the terminal
    // drops a text that has not changed. The mutex is free during the wait, which lets the events
    // in.
    while (!completion_) {
        ended_.wait_for(lock, std::chrono::milliseconds(250));
        if (!completion_ && !progress_.empty()) {
            ShowProgressLocked();
        }
    }
    return *completion_;
}

// Call it once WaitForCompletion has returned: it serialises the run's report that RunEnded
// stored.
void ConsoleView::Finish(int exitStatus) {
    const std::string logPath = log_ != nullptr ? log_->GetPath() : std::string();
    std::lock_guard lock(mutex_);
    // Cleared before the last output, because Out would draw the line again after it.
    ConsoleTerminal::Get().Progress("");
    // The three fields are filled in before ToJson, which builds the object from them.
    report_.duration = std::chrono::steady_clock::now() - startedAt_;
    report_.exitStatus = exitStatus;
    report_.logFile = logPath;
    if (json_) {
        ConsoleTerminal::Get().Out(report_.ToJson());
    } else if (!pending_.empty()) {
        ConsoleTerminal::Get().Out(pending_ + "\n");
        pending_.clear();
    }
}

// The caller holds mutex_. The text is rebuilt from progress_ each time, so the seconds are never
// added to progress_ itself.
void ConsoleView::ShowProgressLocked() {
    const auto now = std::chrono::steady_clock::now();
    std::string text = progress_;
    // Time left is rounded up and time waited is rounded down: 4.2 s left reads "5 s left", while
    // 1.7 s waited reads "1 s" and 0.9 s adds nothing.
    if (deadline_) {
        // A delayed answer counts down; every other wait counts its
        // seconds once it lasts.
        const auto left = std::chrono::ceil<std::chrono::seconds>(deadline_->Remaining());
        text += ", delayed answer: " + std::to_string(left.count()) + " s left";
    } else {
        const auto waited = std::chrono::floor<std::chrono::seconds>(now - progressSince_);
        if (waited.count() >= 1) {
            text += " " + std::to_string(waited.count()) + " s";
        }
    }
    ConsoleTerminal::Get().Progress(text);
}

void ConsoleView::StageStarted(DiagnosisStage stage, int row) {
    std::lock_guard lock(mutex_);
    progress_ = StageProgress(stage, row);
    progressSince_ = std::chrono::steady_clock::now();
    // Without this, a countdown left from an earlier exchange would be appended to the new stage's
    // text.
    deadline_.reset();
    ShowProgressLocked();
}

void ConsoleView::StageEnded(const StageReport& check) {
    if (check.stage == DiagnosisStage::kRemoteAccess) {
        std::lock_guard lock(mutex_);
        // progress_ stays as it is, so until the next stage starts the line shows the seconds
        // since the last exchange began.
        deadline_.reset();
    }
}

void ConsoleView::ExchangeStarted(const ExchangeProgress& progress) {
    std::lock_guard lock(mutex_);
    progress_ = "Remote-access exchange " + std::to_string(progress.n) + " of " +
                std::to_string(progress.total);
    // A later attempt says so, or a restarted wait would look like time
    // running backwards.
    if (progress.attempt > 1) {
        progress_ += ", attempt " + std::to_string(progress.attempt) + " of " +
                     std::to_string(progress.attempts);
    }
    // Restarted for each attempt, so the seconds shown belong to this attempt and not to the whole
    // exchange.
    progressSince_ = std::chrono::steady_clock::now();
    // A delayed exchange gets no dots, since ShowProgressLocked continues its text with the
    // countdown: "Remote-access exchange 2 of 5, delayed answer: 30 s left". Otherwise dots are
    // added and the old deadline is dropped, so that waiting time is counted up.
    if (progress.delayed) {
        deadline_ = Deadline::In(std::chrono::seconds(progress.waitSeconds));
    } else {
        progress_ += "...";
        deadline_.reset();
    }
    ShowProgressLocked();
}
