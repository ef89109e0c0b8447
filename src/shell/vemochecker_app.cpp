#include "shell/vemochecker_app.h"

#include <unistd.h>

#include <QApplication>
#include <QScreen>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>

#include "app/app_state.h"
#include "log/resource_text.h"
#include "platform/exceptions.h"
#include "platform/interrupt_signals.h"
#include "platform/last_error.h"
#include "platform/private_dir.h"
#include "platform/version_info.h"
#include "platform/winsock.h"
#include "shell/diagnosis_window.h"
#include "shell/dlg_license.h"
#include "shell/main_frame.h"
#include "ui/vemochecker_doc.h"
#include "ui/vemochecker_view.h"

namespace {

CVmApp* g_app = nullptr;

std::string ModuleFileName() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

constexpr int kIdOk = 1;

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
        SetLastError(APP_ERROR_LOG_FILE);
        throw CFileException(CFileException::accessDenied, EACCES, dir);
    }
}

}  // namespace

CVmApp* VmGetApp() {
    return g_app;
}

CVmApp::CVmApp() : logFile(ProcessLog()) {
    g_app = this;
    modulePath = ModuleFileName();
    // The user's locale for the locale-dependent functions of the whole process.
    std::setlocale(LC_ALL, "");
}

CVmApp::~CVmApp() {
    if (g_app == this) {
        g_app = nullptr;
    }
}

const std::string& CVmApp::appName() const {
    return AppState().appName;
}

bool CVmApp::InitInstance() {
    return true;
}

int CVmApp::ExitInstance() {
    return initSucceeded_ ? 0 : 1;
}

void CVmApp::MessageLoop() {
    QApplication::exec();
}

int CVmApp::Run() {
    initSucceeded_ = InitInstance();
    // A signal during start-up may have come after its windows were closed.
    if (initSucceeded_ && interruptSignal_ == 0) {
        MessageLoop();
    }
    return ExitInstance();
}

CVemoCheckerApp::CVemoCheckerApp() : productVersion(AppState().productVersion) {
    productVersion.clear();
}

CVemoCheckerApp::~CVemoCheckerApp() {
    // A frame that start-up made but never handed to the message loop.
    delete mainWindow_.data();
}

std::string CVemoCheckerApp::LogFilePath(const std::string& appName) {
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

void CVemoCheckerApp::OnInterrupt(int signo) {
    interruptSignal_ = signo;
    if (logStarted_) {
        try {
            logFile.WriteLast(LOG_INFO,
                              "Interrupted by signal " + InterruptSignals::Name(signo) + ".\n");
        } catch (...) {
            // Ending anyway: nothing left to tell the log.
        }
    }
    executionDetector.Release();
}

int CVemoCheckerApp::RunConsentDialog() {
    CDlgLicense dialog;
    return dialog.DoModal();
}

int CVemoCheckerApp::StartSockets() {
    return WSAStartup(0x0101);
}

void CVemoCheckerApp::CleanupSockets() {
    WSACleanup();
}

bool CVemoCheckerApp::CreateMainWindow() {
    document_ = std::make_unique<CVemoCheckerDoc>();
    document_->OnNewDocument();
    DiagnosisWindow window = CreateDiagnosisWindow(document_.get());
    if (window.frame == nullptr) {
        return false;
    }
    mainWindow_ = window.frame;
    view_ = window.view;
    return true;
}

bool CVemoCheckerApp::InitInstance() {
    if (!CVmApp::InitInstance()) {
        return false;
    }
    try {
        // 1. One instance per user.
        try {
            if (!executionDetector.Check()) {
                // Not another instance: say what stands in the way.
                MessageBox(
                    nullptr,
                    "The single-instance lock cannot be taken: " + executionDetector.failure(),
                    appName(), MB_OK | MB_ICONERROR);
                return false;
            }
        } catch (const CVmMultipleExecutionException&) {
            MessageBox(nullptr, LoadResourceText(IDS_ALREADY_RUNNING), appName(), MB_OK);
            return false;
        }

        // 2. The product version from the program file's version record.
        productVersion = ReadProductVersion(modulePath);

        // 3. Consent, asked at every start and never remembered. Only the
        // agreeing button agrees: a dialog that ended any other way (hidden,
        // destroyed, never shown) did not.
        if (RunConsentDialog() != kIdOk) {
            return false;
        }

        // 4. A fresh log file with its header.
        const std::string path = LogFilePath(appName());
        PrepareLogDirectory(path, appName());
        logFile.SetPath(path.c_str());
        // A symbolic link at the path goes, not what it points at; anything
        // that cannot go makes the first write below fail.
        unlink(path.c_str());
        logFile.WriteLine(LOG_RAW, "#");
        logFile.WriteLine(LOG_RAW, "# This is vemochecker for vemo-box-mini log file");
        logFile.WriteLine(LOG_RAW, "#");
        logStarted_ = true;

        // 5. The socket library.
        winsockStatus = StartSockets();
        if (winsockStatus != 0) {
            LogMessage(LOG_ERROR, "Winsock initialization failed at CVemoCheckerApp::InitInstance",
                       true, "VemoChecker", __LINE__);
            return false;
        }

        // 6 to 9.
        return OpenMainWindow();
    } catch (...) {
        ShowInternalError(view_ != nullptr && mainWindow_ != nullptr ? view_->GetSafeHwnd()
                                                                     : nullptr);
        return false;
    }
}

bool CVemoCheckerApp::OpenMainWindow() {
    // 6, 7. Document, frame with status bar, and the form view.
    if (!CreateMainWindow() || mainWindow_ == nullptr) {
        return false;
    }

    // 8. Centred on the screen, shown and painted at once.
    QWidget* frame = mainWindow_;
    frame->adjustSize();
    if (const QScreen* screen = frame->screen()) {
        QRect area = frame->frameGeometry();
        area.moveCenter(screen->availableGeometry().center());
        frame->move(area.topLeft());
    }
    frame->show();
    frame->repaint();
    return true;
}

int CVemoCheckerApp::ExitInstance() {
    if (winsockStatus == 0) {
        CleanupSockets();
    }
    return CVmApp::ExitInstance();
}
