#include "console/console_view.h"

#include <cstdio>

#include "console/console_terminal.h"
#include "diagnosis/diagnosis_run.h"
#include "log/log_file.h"
#include "platform/last_error.h"

namespace {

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
        case DiagnosisStage::kServicePort:
            return std::string("Checking service port ") +
                   kServicePortTargets[static_cast<size_t>(row - 1) % kServicePortTargets.size()]
                       .port +
                   " (" + std::to_string(row) + " of " +
                   std::to_string(kServicePortTargets.size()) + ")...";
        case DiagnosisStage::kRemoteAccess:
            return "Checking remote access...";
        case DiagnosisStage::kWebOrder:
            return "Reporting the result to web order...";
    }
    return "";
}

}  // namespace

ConsoleView::ConsoleView(bool json) : json_(json) {
    report_.started = std::chrono::system_clock::now();
    startedAt_ = std::chrono::steady_clock::now();
}

void ConsoleView::LineShown(const std::string& text, std::optional<unsigned> id) {
    const std::string shown = ShownLineText(text);
    std::lock_guard lock(mutex_);
    report_.lines.push_back(ConsoleReport::Line{id, shown.substr(0, shown.size() - 1)});
    if (json_) {
        return;
    }
    // Whole lines only, so a line is never broken by the progress line.
    pending_ += shown;
    const size_t end = pending_.rfind('\n');
    if (end != std::string::npos) {
        ConsoleTerminal::Get().Out(pending_.substr(0, end + 1));
        pending_.erase(0, end + 1);
    }
}

void ConsoleView::InternalError(uint32_t code) {
    SetLastError(code);
    SayInternalError();
}

void ConsoleView::RunEnded(RunEnd end) {
    // As the window's end of a run: it goes to the log, and a log that
    // cannot be written is said, not hidden.
    try {
        ProcessLog().Write(LOG_INFO, end == RunEnd::kVerdict ? "Diagnosis thread is finished.\n"
                                                             : "Diagnosis thread is terminated.\n");
    } catch (...) {
        SayInternalError();
    }
    std::lock_guard lock(mutex_);
    completion_ = end;
    ended_.notify_all();
}

RunEnd ConsoleView::WaitForCompletion() {
    std::unique_lock lock(mutex_);
    while (!completion_) {
        ended_.wait_for(lock, std::chrono::milliseconds(250));
        if (!completion_ && !progress_.empty()) {
            ShowProgressLocked();
        }
    }
    return *completion_;
}

void ConsoleView::Finish(int exitStatus) {
    const std::string logPath = ProcessLog().GetPath();
    std::lock_guard lock(mutex_);
    ConsoleTerminal::Get().Progress("");
    report_.duration = std::chrono::steady_clock::now() - startedAt_;
    report_.finished = completion_ == RunEnd::kVerdict;
    report_.exitStatus = exitStatus;
    report_.logFile = logPath;
    if (json_) {
        ConsoleTerminal::Get().Out(report_.ToJson());
    } else if (!pending_.empty()) {
        ConsoleTerminal::Get().Out(pending_ + "\n");
        pending_.clear();
    }
}

void ConsoleView::ShowProgressLocked() {
    const auto now = std::chrono::steady_clock::now();
    std::string text = progress_;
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
    report_.stages.push_back({stage, row, std::nullopt, {}, std::nullopt, std::nullopt});
    progress_ = StageProgress(stage, row);
    progressSince_ = std::chrono::steady_clock::now();
    stageSince_ = progressSince_;
    deadline_.reset();
    ShowProgressLocked();
}

void ConsoleView::StageEnded(DiagnosisStage stage, int row, int result,
                             const std::string& errorText) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (report_.stages.empty() || report_.stages.back().kind != stage ||
        report_.stages.back().row != row) {
        report_.stages.push_back({stage, row, std::nullopt, {}, std::nullopt, std::nullopt});
        stageSince_ = now;
    }
    ConsoleReport::Stage& ended = report_.stages.back();
    ended.result = result;
    ended.errorText = errorText;
    ended.durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - stageSince_).count();
}

void ConsoleView::TargetChosen(const DiagnosisTarget& target) {
    std::lock_guard lock(mutex_);
    if (!report_.stages.empty() && !report_.stages.back().result) {
        report_.stages.back().target = target;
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
    progressSince_ = std::chrono::steady_clock::now();
    if (progress.delayed) {
        deadline_ = Deadline::In(std::chrono::seconds(progress.waitSeconds));
    } else {
        progress_ += "...";
        deadline_.reset();
    }
    ShowProgressLocked();
}

void ConsoleView::RemoteAccessEnded(int outcome, int verdict, const std::string& detail) {
    std::lock_guard lock(mutex_);
    report_.remoteAccess = ConsoleReport::RemoteAccess{outcome, verdict, detail};
    deadline_.reset();
}

void ConsoleView::WebOrderReported(bool accepted, const std::string& errorText) {
    std::lock_guard lock(mutex_);
    report_.webOrder = ConsoleReport::WebOrder{accepted, errorText};
}
