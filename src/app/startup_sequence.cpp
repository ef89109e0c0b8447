#include "app/startup_sequence.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>

#include "app/app_state.h"
#include "log/log_file.h"
#include "log/log_texts.h"
#include "platform/error.h"
#include "platform/interrupt_signals.h"
#include "platform/private_dir.h"
#include "platform/resource_text.h"
#include "platform/socket_error.h"
#include "platform/socket_wait.h"
#include "resources/product_version.h"

namespace {

// The user's own directory below the shared /tmp.
std::string PerUserTempDirectory(const std::string& appName) {
    return "/tmp/" + appName + "-" + std::to_string(geteuid());
}

// The log file's directory: made private to the user when it is ours to
// make (the per-user directory below /tmp); TMPDIR is the user's already.
void PrepareLogDirectory(const std::string& path, const std::string& appName) {
    const std::string dir = path.substr(0, path.rfind('/'));
    if (dir != PerUserTempDirectory(appName)) {
        return;
    }
    const std::string wrong = MakePrivateDirectory(dir);
    if (!wrong.empty()) {
        // Never followed into another user's hands: the log cannot be made,
        // as for any log file that cannot be written.
        throw FileError(EACCES, dir);
    }
}

}  // namespace

StartupSequence::StartupSequence() {
    // The user's locale for the locale-dependent functions of the whole process.
    std::setlocale(LC_ALL, "");
    AppState().productVersion.clear();
}

std::string StartupSequence::LogFilePath(const std::string& appName) {
    const char* tmp = std::getenv("TMPDIR");
    // A shared /tmp is no place for a fixed name: any other account could
    // have made it first. Without TMPDIR the log goes to a directory of the
    // user's own.
    std::string dir =
        tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : PerUserTempDirectory(appName);
    if (dir.back() != '/') {
        dir += '/';
    }
    return dir + appName + ".log";
}

void StartupSequence::OnInterrupt(int signo) {
    interruptSignal_ = signo;
    if (logStarted_) {
        try {
            ProcessLog().WriteLast(
                LOG_INFO, log_text::kInterruptedBySignal + InterruptSignals::Name(signo) + ".\n");
        } catch (...) {
            // Ending anyway: nothing left to tell the log.
        }
    }
    instanceLock_.Release();
}

bool StartupSequence::StartUp(StartupFrontEnd& frontEnd) {
    const std::string& appName = AppState().appName;
    try {
        // 1. One instance per user.
        try {
            if (!instanceLock_.Check()) {
                // Not another instance: say what stands in the way.
                frontEnd.ShowMessage(
                    "The single-instance lock cannot be taken: " + instanceLock_.failure(),
                    MessageIcon::kError);
                return false;
            }
        } catch (const AnotherInstanceRunning&) {
            frontEnd.ShowMessage(LoadResourceText(IDS_ALREADY_RUNNING), MessageIcon::kNone);
            return false;
        }

        // 2. The product version the build wrote.
        AppState().productVersion = kProductVersion;

        // 3. Consent, asked at every start and never remembered.
        if (!frontEnd.AskConsent()) {
            return false;
        }

        // 4. A fresh log file with its header.
        const std::string path = LogFilePath(appName);
        PrepareLogDirectory(path, appName);
        LogFile& log = ProcessLog();
        log.SetPath(path.c_str());
        // A symbolic link at the path goes, not what it points at; anything
        // that cannot go makes the first write below fail.
        unlink(path.c_str());
        for (const char* line : log_text::kHeaderLines) {
            log.WriteLine(LOG_RAW, line);
        }
        logStarted_ = true;

        // 5. No peer's close may end the process.
        IgnoreBrokenPipes();

        // 6. What the front end shows.
        return frontEnd.Open(log);
    } catch (...) {
        frontEnd.ShowInternalError(CurrentErrorCause());
        return false;
    }
}

int StartupSequence::Run(StartupFrontEnd& frontEnd) {
    const bool started = StartUp(frontEnd);
    int status = started ? 0 : kExitStartFailed;
    // A signal during start-up may have come after its windows were closed.
    if (started && interruptSignal_ == 0) {
        status = frontEnd.Run();
    }
    return status;
}
