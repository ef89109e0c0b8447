// The diagnosis window's form (dialog 101): the start button, the result
// box, and the handlers of the messages a diagnosis run sends.
#pragma once

#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QPlainTextEdit>

#include <functional>
#include <string>

#include "ui/form_view.h"
#include "ui/right_click_menu_button.h"
#include "ui/vemochecker_doc.h"

class CVmViewHost;

class CVemoCheckerView : public CVmFormView {
public:
    explicit CVemoCheckerView(CVemoCheckerDoc* document);
    ~CVemoCheckerView() override;

    // Gives the application's log file this view's handle, so user-facing
    // lines reach the result box; the view takes it back when it goes.
    void AttachLogFile();
    void OnInitialUpdate() override;

    // Handlers (the view's thread).
    void OnStartDiagnosis();
    void OnRemoteAccessCheck();
    LRESULT OnLogMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnDiagnosisFinished(WPARAM wParam, LPARAM lParam);
    LRESULT OnDiagnosisTerminated(WPARAM wParam, LPARAM lParam);

    // What a run executes on its worker thread; DiagnosisThreadProc unless
    // replaced (tests run the engine with fake probes through it).
    using ThreadProc = std::function<unsigned(HWND view)>;
    void SetThreadProc(ThreadProc proc) { threadProc_ = std::move(proc); }
    // Starts a thread running `body` and lets it end on its own; false, with
    // the reason as the last-error value, when no thread can be started.
    using ThreadStarter = std::function<bool(std::function<void()> body)>;
    void SetThreadStarter(ThreadStarter starter) { threadStarter_ = std::move(starter); }
    // The string-table look-up of the status text.
    using TextLoader = std::string (*)(unsigned id);
    void SetTextLoader(TextLoader loader) { loadText_ = loader; }

    // Worker threads of any view whose procedure has not returned yet.
    static int RunningWorkers();

    CRightClickMenuButton startButton;  // control 1000
    QPlainTextEdit resultEdit;          // control 1001
    const QColor resultBackColor{255, 255, 255};
    const QBrush resultBackBrush{resultBackColor};
    // The text on that white: dark whatever the desktop's colour scheme.
    const QColor resultTextColor{0, 0, 0};

protected:
    LRESULT WindowProc(unsigned msg, WPARAM wParam, LPARAM lParam) override;
    QWidget* ControlFor(const DialogControl& control) override;
    bool PreCreateWindow() override;
    void DoDataExchange() override;

private:
    void OnCtlColor();
    // The three steps by which the view, and only the view, changes the
    // status bar's text.
    void SetStatusText(const QString& text);
    CVmViewHost* Host() const;
    void DestroyMainWindow();
    void BeginWaitCursor();
    void EndWaitCursor();
    // Logs the end of a run, then leaves the running state even when the
    // log cannot be written.
    void EndRun(const char* entry);
    bool StartWorker();

    CVemoCheckerDoc* document_;
    ThreadProc threadProc_;
    ThreadStarter threadStarter_;
    TextLoader loadText_;
    int waitCursorCount_ = 0;
    bool logFileAttached_ = false;
    QCursor resultCursor_;  // the result box's own cursor, outside runs
};
