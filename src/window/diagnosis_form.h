// The diagnosis form: the start button with its option menu, the result
// box, and what they show of the run its controller signals. The main
// window holds it above the status bar.
#pragma once

#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include <string>

#include "window/diagnosis_controller.h"
#include "window/option_menu_button.h"

class LogFile;

class DiagnosisForm : public QWidget {
    Q_OBJECT

public:
    // The form's runs and its own entries go to `log`, the program's.
    explicit DiagnosisForm(LogFile& log, QWidget* parent = nullptr);

    // Starts a run: the button (basic) or the option menu (remote access).
    void StartDiagnosis(bool remoteAccessMode = false);

    OptionMenuButton& startButton() { return startButton_; }
    QPlainTextEdit& resultBox() { return resultBox_; }
    // The run's controller: tests put in its run and thread starter.
    DiagnosisController& controller() { return controller_; }
    // The string-table look-up of the status text; tests make it fail.
    using TextLoader = std::string (*)(unsigned id);
    void SetTextLoader(TextLoader loader) { loadText_ = loader; }

    // The result box is white, with dark text whatever the desktop's colour
    // scheme: read-only, it would otherwise be grey.
    static QColor resultBackColor() { return QColor(255, 255, 255); }
    static QColor resultTextColor() { return QColor(0, 0, 0); }

signals:
    // The status bar's text: "診断中..." while a run goes on, else empty.
    void statusTextChanged(const QString& text);

protected:
    // Enter presses the default button, as in a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void AppendLine(const QString& text);
    void ShowInternalError(const InternalErrorCause& cause);
    void FinishRun();
    void TerminateRun();
    // Logs the end of a run, then leaves the running state even when the
    // log cannot be written.
    void EndRun(const char* entry);
    void CloseWindow();
    // Runs a handler; what it throws is shown, as the window's catch-all.
    template <typename Handler>
    void Guarded(Handler handler);

    OptionMenuButton startButton_;
    QPlainTextEdit resultBox_;
    QLabel resultLabel_;
    LogFile& log_;
    DiagnosisController controller_;
    TextLoader loadText_;
    QCursor resultCursor_;  // the result box's own cursor, outside runs
};
