/*
 * Runs the diagnosis from a terminal. Consent is read from standard input, then MessageLoop starts
 * a worker thread on the view and blocks until the view reports a completion code, which decides
 * the exit status. The observer and the remote-access flag are set before the worker starts and
 * reset only once it has been joined or has failed to start.
 */
#include "shell/console_app.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

#include "app/production_run.h"
#include "platform/last_error.h"
#include "resources/terms_text.h"
#include "shell/console_terminal.h"
#include "shell/console_view.h"
#include "shell/startup.h"

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// A static inside a function is built on first use, so the order in which globals are initialised
// does not matter.
ConsoleThreadProc& ThreadProc() {
    static ConsoleThreadProc proc = &DiagnosisThreadProc;
    return proc;
}

// The terms end their lines in CR LF; "a\r\nb" comes back as "a\nb".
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

// An empty proc restores DiagnosisThreadProc. MessageLoop copies the proc when it starts the
// worker, so a later change affects only the next run.
void SetConsoleThreadProc(ConsoleThreadProc proc) {
    ThreadProc() = proc ? std::move(proc) : ConsoleThreadProc(&DiagnosisThreadProc);
}

CVemoCheckerConsoleApp::CVemoCheckerConsoleApp(const ConsoleOptions& options)
    : options_(options), view_(std::make_unique<ConsoleView>(options.json)) {
    SetMessageBoxHandler(&ConsoleMessageBox);
}

CVemoCheckerConsoleApp::~CVemoCheckerConsoleApp() {
    SetMessageBoxHandler(nullptr);
}

int CVemoCheckerConsoleApp::RunConsentDialog() {
    if (options_.acceptTerms) {
        return kIdOk;
    }
    ConsoleTerminal& terminal = ConsoleTerminal::Get();
    // The dialog's texts, on standard error: standard output is the result's.
    terminal.Err("本ツールをご利用いただく前に、以下の内容に同意していただく必要があります。\n\n" +
                 WithoutCarriageReturns(kTermsText) + "\n");
    // Any other answer, an empty line included, asks again; only end of input or a read error ends
    // the loop without a choice.
    for (;;) {
        terminal.Err("同意しますか? (y: 同意する / n: 同意しない) [y/n]: ");
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            terminal.Err("\n");
            return kIdCancel;  // nobody to answer: no consent
        }
        // Input with CR LF line ends leaves the CR behind: "y\r" must compare equal to "y".
        if (!answer.empty() && answer.back() == '\r') {
            answer.pop_back();
        }
        if (answer == "y" || answer == "Y" || answer == "yes" || answer == "同意する") {
            return kIdOk;
        }
        if (answer == "n" || answer == "N" || answer == "no" || answer == "同意しない") {
            return kIdCancel;
        }
    }
}

bool CVemoCheckerConsoleApp::OpenMainWindow() {
    logFile.SetViewWindow(view_.get());
    return true;
}

void CVemoCheckerConsoleApp::MessageLoop() {
    remoteAccessMode = options_.remoteAccess;
    ConsoleReport& report = view_->report();
    report.version = productVersion;
    report.remoteAccessMode = options_.remoteAccess;
    SetDiagnosisObserver(view_.get());

    std::thread worker;
    try {
        worker = std::thread([proc = ThreadProc(), view = view_.get()] { proc(view); });
    } catch (const std::system_error& error) {
        // No thread exists here, so there is nothing to join; the state set above is undone before
        // the box is shown.
        SetDiagnosisObserver(nullptr);
        remoteAccessMode = false;
        SetLastError(static_cast<uint32_t>(error.code().value()));
        ShowInternalError(nullptr);
        status_ = kExitStartFailed;
        return;
    }
    const unsigned completion = view_->WaitForCompletion();
    // Join before the observer goes, as the worker may still be running after it has signalled
    // completion. Destroying a joinable std::thread would also end the program.
    worker.join();
    SetDiagnosisObserver(nullptr);
    remoteAccessMode = false;
    status_ = completion == WM_DIAGNOSIS_FINISHED ? kExitVerdict : kExitTerminated;
    view_->Finish(status_);
}

int CVemoCheckerConsoleApp::ExitInstance() {
    const int status = CVemoCheckerApp::ExitInstance();
    // The base class cleans up in both cases; its status counts only when initialisation failed.
    return initSucceeded_ ? status_ : status;
}
