// The application object: start-up, the message loop and shutdown. One per
// process, reached through VmGetApp(). It exposes under its own field names
// the application state (app/app_state.h: product version, remote-access
// mode) and the process's log (log/log_file.h, ProcessLog()).
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "log/log_file.h"
#include "platform/vmmultiexecdetector.h"
#include "platform/window.h"

class CVmApp {
public:
    CVmApp();
    virtual ~CVmApp();
    CVmApp(const CVmApp&) = delete;
    CVmApp& operator=(const CVmApp&) = delete;

    // Start-up; false ends the process without entering the message loop.
    virtual bool InitInstance();
    // Shutdown, also after a failed start-up. The process's exit status.
    virtual int ExitInstance();

    // InitInstance, the message loop while it succeeded, then ExitInstance.
    // Needs the QApplication. Returns the exit status.
    int Run();

    const std::string& appName() const;  // string 57344
    // The signal that ends the program, 0 while none came.
    int interruptSignal() const { return interruptSignal_; }
    QWidget* mainWindow() const { return mainWindow_; }

    std::string modulePath;  // the program file
    LogFile& logFile;
    CVmMultipleExecutionDetector executionDetector;

protected:
    // What runs between a successful start-up and shutdown: the message
    // loop until the main window is gone.
    virtual void MessageLoop();

    QPointer<QWidget> mainWindow_;
    bool initSucceeded_ = false;
    std::atomic<int> interruptSignal_{0};
};

// The current application object; null outside its life.
CVmApp* VmGetApp();

class CVemoCheckerDoc;
class CVemoCheckerView;

class CVemoCheckerApp : public CVmApp {
public:
    CVemoCheckerApp();
    ~CVemoCheckerApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    // 0: the socket library was started and is cleaned up at exit; -1: its
    // start-up was never tried.
    int32_t winsockStatus = -1;
    std::string& productVersion;

    // Where the log file goes: "$TMPDIR/<appname>.log" when TMPDIR is set
    // and absolute, else in the user's own directory below /tmp,
    // "/tmp/<appname>-<uid>/<appname>.log".
    static std::string LogFilePath(const std::string& appName);

    // A signal ends the program: the log's last entry says which (once the
    // log file has been started), and the single-instance claim is given
    // up. Any thread; the caller ends the process or closes the window.
    void OnInterrupt(int signo);

protected:
    // The steps that reach outside the object, one call each, so that a
    // test can stand in for them.
    virtual int RunConsentDialog();
    virtual int StartSockets();
    virtual void CleanupSockets();
    // The document template and the shell command: document, frame, status
    // bar and view. False when the frame cannot be created.
    virtual bool CreateMainWindow();
    // The start-up steps after the socket library: the main window made,
    // centred and shown, and the log file's view set. False ends start-up.
    virtual bool OpenMainWindow();

private:
    std::atomic<bool> logStarted_{false};
    std::unique_ptr<CVemoCheckerDoc> document_;
    CVemoCheckerView* view_ = nullptr;
};
