/*
 * Carries one diagnosis from the consent question to the exit status, for a person at a terminal
 * or a script. Open has to come before Run, because the worker logs through the pointer that Open
 * stores. The run executes on a worker thread and sends its events to the view and the log, while
 * the calling thread waits in the view. Both threads use the view's report, so its result is read
 * only after the join. Output and bundle failures come last and override the verdict's status.
 */
#include "console/console_app.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

#include "app/app_state.h"
#include "app/log_subscriber.h"
#include "console/console_terminal.h"
#include "console/console_view.h"
#include "console/support_bundle.h"
#include "platform/error.h"
#include "resources/terms_text.h"

namespace {

// Run copies this function into its worker, so a replacement counts only for runs started
// afterwards.
DiagnosisRun& ThreadProc() {
    static DiagnosisRun proc = &RunProductionDiagnosis;
    return proc;
}

std::string WithoutCarriageReturns(std::string_view text) {
    std::string copy;
    copy.reserve(text.size());
    for (char c : text) {
        if (c != '\r') {
            copy += c;
        }
    }
    return copy;
}

}  // namespace

void SetConsoleThreadProc(DiagnosisRun proc) {
    // An empty function puts the real run back, so the worker is not handed one that would throw
    // when called.
    ThreadProc() = proc ? std::move(proc) : DiagnosisRun(&RunProductionDiagnosis);
}

ConsoleFrontEnd::ConsoleFrontEnd(const ConsoleOptions& options)
    : options_(options), view_(std::make_unique<ConsoleView>(options.json)) {}

ConsoleFrontEnd::~ConsoleFrontEnd() = default;

// "yes", "Y ", " 同意する": trimmed of blanks, ASCII letters in any case.
ConsentAnswer ReadConsentAnswer(const std::string& line) {
    // A line of blanks alone is no answer, and the question is put again.
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return ConsentAnswer::kAgain;
    }
    // For " Yes " the first kept index is 1 and the last is 3, so the length is 3 - 1 + 1 = 3 and
    // "Yes" remains.
    std::string answer = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    for (char& c : answer) {
        // The bytes of multibyte UTF-8 characters lie outside this range, whether char is signed
        // or not, so the Japanese answers pass unchanged.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (answer == "y" || answer == "yes" || answer == "同意する") {
        return ConsentAnswer::kYes;
    }
    if (answer == "n" || answer == "no" || answer == "同意しない") {
        return ConsentAnswer::kNo;
    }
    return ConsentAnswer::kAgain;
}

bool ConsoleFrontEnd::AskConsent() {
    if (options_.acceptTerms) {
        return true;
    }
    ConsoleTerminal& terminal = ConsoleTerminal::Get();
    // The dialog's texts, on standard error: standard output is the result's.
    // Our agreement comes first, the libraries' licences after it; on a
    // terminal through a pager, so that it is read from its start.
    const std::string terms =
        "本ツールをご利用いただく前に、以下の内容に同意していただく必要があります。\n\n" +
        WithoutCarriageReturns(kTermsText) + "\n";
    // False means the pager did not take the terms, and they are then printed in full before the
    // question.
    if (!PageOnTerminal(terms)) {
        terminal.Err(terms);
    }
    auto refused = [&terminal] {
        terminal.Err(AppState().appName +
                     ": the terms of use were not accepted; nothing was checked\n");
        return false;
    };
    for (;;) {
        terminal.Err("同意しますか? (y: 同意する / n: 同意しない) [y/n]: ");
        std::string line;
        // A last line without a line end still counts as an answer; only a read that yields
        // nothing ends up here.
        if (!std::getline(std::cin, line)) {
            terminal.Err("\n");
            return refused();  // nobody to answer: no consent
        }
        switch (ReadConsentAnswer(line)) {
            case ConsentAnswer::kYes:
                return true;
            case ConsentAnswer::kNo:
                return refused();
            case ConsentAnswer::kAgain:
                break;
        }
    }
}

bool ConsoleFrontEnd::Open(LogFile& log) {
    log_ = &log;
    view_->SetLog(log);
    return true;
}

int ConsoleFrontEnd::Run() {
    ConsoleReport& report = view_->report();
    report.version = AppState().productVersion;

    // The console sees each line before the log has it, as the window does.
    std::thread worker;
    try {
        worker = std::thread(
            [proc = ThreadProc(), view = view_.get(), log = log_, mode = options_.remoteAccess] {
                // The subscriber and the fan-out live on the worker's stack until the run returns.
                // The view and the log are captured as bare pointers and have to outlive the
                // thread, which the join in Run provides for.
                LogSubscriber logged(*log);
                DiagnosisFanOut events{view, &logged};
                proc(events, mode);
            });
    } catch (const std::system_error& error) {
        SayInternalError(MakeFailure(FailureSite::Here("console_app"), FailureKind::kSystem,
                                     "start thread", error.what(), error.code().value()));
        return kExitStartFailed;
    }
    const RunEnd end = view_->WaitForCompletion();
    worker.join();
    // The worker has ended: the report is ours alone now.
    int status = kExitTerminated;
    // An end without a verdict keeps status 3; a verdict gives 0 when favourable and 4 when not.
    if (end == RunEnd::kVerdict) {
        status = report.run.favourable ? kExitVerdict : kExitUnfavourable;
    }
    view_->Finish(status);
    // Scripts must not take a result they never got for one they did.
    if (SayOutputFailure(AppState().appName)) {
        // Finish was given the earlier status, so the report is corrected too: the bundle below is
        // collected from it.
        status = kExitOutputFailed;
        report.exitStatus = status;
    }
    // The bundle is attempted after any finished run, also one without a verdict. If it fails,
    // status 5 replaces even a favourable 0.
    if (!options_.bundle.empty() && !WriteBundle()) {
        status = kExitOutputFailed;
    }
    return status;
}

bool ConsoleFrontEnd::WriteBundle() {
    const ConsoleReport& report = view_->report();
    // The whole archive is built in memory first, so the file is not touched until its bytes are
    // complete.
    const std::string bytes =
        TarGz("vemochecker-support", CollectSupportFiles(report), std::time(nullptr));
    const std::string problem = WriteBundleFile(options_.bundle, bytes, options_.force);
    if (!problem.empty()) {
        ConsoleTerminal::Get().Err(AppState().appName +
                                   ": the support bundle was not written: " + problem + "\n");
        return false;
    }
    return true;
}

void ConsoleFrontEnd::ShowMessage(const std::string& text, MessageIcon) {
    SayOnTerminal(text);
}

void ConsoleFrontEnd::ShowInternalError(const InternalErrorCause& cause) {
    SayInternalError(cause);
}
