#include "console/console_view.h"

#include <algorithm>
#include <cstdio>

#include "console/console_terminal.h"
#include "diagnosis/diagnosis_run.h"
#include "log/log_file.h"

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

// Each remote-access exchange is tried twice; the first exchange of a plan
// goes on with the secondary server, twice again, when the primary stays
// silent.
int AttemptsOf(int exchange) {
    constexpr int kAttemptsPerServer = 2;
    return exchange == 1 ? 2 * kAttemptsPerServer : kAttemptsPerServer;
}

}  // namespace

ConsoleView::ConsoleView(bool json) : json_(json) {
    report_.started = std::chrono::system_clock::now();
    startedAt_ = std::chrono::steady_clock::now();
}

LRESULT ConsoleView::SendMessage(unsigned msg, WPARAM, LPARAM lParam) {
    switch (msg) {
        case WM_LOG_MESSAGE:
            OnLogMessage(reinterpret_cast<const char*>(lParam));
            return 0;
        case WM_DIAGNOSIS_FINISHED:
        case WM_DIAGNOSIS_TERMINATED:
            OnCompletion(msg);
            return 0;
        default:
            return 0;
    }
}

bool ConsoleView::PostMessage(unsigned, WPARAM, LPARAM) {
    return false;  // nothing of a run posts to its view
}

void ConsoleView::OnLogMessage(const char* text) {
    // As the result box takes it: CR LF is one line end.
    std::string copy = text != nullptr ? text : "";
    for (size_t at = copy.find("\r\n"); at != std::string::npos; at = copy.find("\r\n", at)) {
        copy.erase(at, 1);
    }
    std::lock_guard lock(mutex_);
    ConsoleReport::Line line{pendingId_, copy};
    pendingId_.reset();
    if (!line.text.empty() && line.text.back() == '\n') {
        line.text.pop_back();
    }
    report_.lines.push_back(std::move(line));
    if (json_) {
        return;
    }
    // Whole lines only, so a line is never broken by the progress line.
    pending_ += copy;
    const size_t end = pending_.rfind('\n');
    if (end != std::string::npos) {
        ConsoleTerminal::Get().Out(pending_.substr(0, end + 1));
        pending_.erase(0, end + 1);
    }
}

void ConsoleView::OnCompletion(unsigned msg) {
    // As the window's completion handlers: the end of the run goes to the
    // log, and a log that cannot be written is said, not hidden.
    try {
        ProcessLog().Write(LOG_INFO, msg == WM_DIAGNOSIS_FINISHED
                                         ? "Diagnosis thread is finished.\n"
                                         : "Diagnosis thread is terminated.\n");
    } catch (...) {
        ShowInternalError(this);
    }
    std::lock_guard lock(mutex_);
    completion_ = msg;
    ended_.notify_all();
}

unsigned ConsoleView::WaitForCompletion() {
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
    // The log's lock is taken before ours everywhere else (the worker's
    // entries arrive in OnLogMessage with it held), so ask for the path first.
    const std::string logPath = ProcessLog().GetPath();
    std::lock_guard lock(mutex_);
    ConsoleTerminal::Get().Progress("");
    report_.duration = std::chrono::steady_clock::now() - startedAt_;
    report_.finished = completion_ == WM_DIAGNOSIS_FINISHED;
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
    report_.stages.push_back({DiagnosisStageName(stage), row, std::nullopt, {}});
    progress_ = StageProgress(stage, row);
    progressSince_ = std::chrono::steady_clock::now();
    deadline_.reset();
    exchange_ = 0;
    ShowProgressLocked();
}

void ConsoleView::StageEnded(DiagnosisStage stage, int row, int result,
                             const std::string& errorText) {
    std::lock_guard lock(mutex_);
    if (report_.stages.empty() || report_.stages.back().name != DiagnosisStageName(stage) ||
        report_.stages.back().row != row) {
        report_.stages.push_back({DiagnosisStageName(stage), row, std::nullopt, {}});
    }
    report_.stages.back().result = result;
    report_.stages.back().errorText = errorText;
}

void ConsoleView::TextShown(unsigned id) {
    std::lock_guard lock(mutex_);
    pendingId_ = id;
}

void ConsoleView::ExchangeStarted(int n, int total, bool delayed, int waitSeconds) {
    std::lock_guard lock(mutex_);
    // The same exchange again is its next attempt: say so, or a restarted
    // wait would look like time running backwards.
    attempt_ = n == exchange_ ? attempt_ + 1 : 1;
    exchange_ = n;
    progress_ = "Remote-access exchange " + std::to_string(n) + " of " + std::to_string(total);
    if (attempt_ > 1) {
        progress_ += ", attempt " + std::to_string(attempt_) + " of " +
                     std::to_string(std::max(attempt_, AttemptsOf(n)));
    }
    progressSince_ = std::chrono::steady_clock::now();
    if (delayed) {
        deadline_ = Deadline::In(std::chrono::seconds(waitSeconds));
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
