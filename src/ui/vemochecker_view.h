// The diagnosis window's form (dialog 101): the start button, the result
// box, and what they show of the run its controller signals.
#pragma once

#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QPlainTextEdit>

#include <functional>
#include <string>

#include "ui/diagnosis_controller.h"
#include "ui/form_view.h"
#include "ui/right_click_menu_button.h"

class CVmViewHost;

class CVemoCheckerView : public CVmFormView {
public:
    CVemoCheckerView();
    ~CVemoCheckerView() override;

    void OnInitialUpdate() override;

    // Handlers (the view's thread).
    void OnStartDiagnosis(bool remoteAccessMode = false);
    void OnRemoteAccessCheck();
    void OnLineShown(const QString& text);
    void OnDiagnosisFinished();
    void OnDiagnosisTerminated();
    void OnInternalError(uint32_t code);

    // The run's controller: tests put in its run and thread starter.
    DiagnosisController& controller() { return controller_; }
    // The string-table look-up of the status text.
    using TextLoader = std::string (*)(unsigned id);
    void SetTextLoader(TextLoader loader) { loadText_ = loader; }

    // Worker threads of any view whose run has not returned yet.
    static int RunningWorkers() { return DiagnosisController::RunningWorkers(); }

    CRightClickMenuButton startButton;  // control 1000
    QPlainTextEdit resultEdit;          // control 1001
    const QColor resultBackColor{255, 255, 255};
    const QBrush resultBackBrush{resultBackColor};
    // The text on that white: dark whatever the desktop's colour scheme.
    const QColor resultTextColor{0, 0, 0};

protected:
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
    // Runs a handler; what it throws is shown, as the window's catch-all.
    template <typename Handler>
    void Guarded(Handler handler);

    DiagnosisController controller_;
    TextLoader loadText_;
    int waitCursorCount_ = 0;
    QCursor resultCursor_;  // the result box's own cursor, outside runs
};
