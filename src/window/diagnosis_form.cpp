#include "window/diagnosis_form.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QTextCursor>

#include "log/log_file.h"
#include "log/log_texts.h"
#include "platform/error.h"
#include "resources/resource_text.h"
#include "window/dialog_geometry.h"
#include "window/message_box.h"
#include "window/window_texts.h"

DiagnosisForm::DiagnosisForm(LogFile& log, QWidget* parent)
    : QWidget(parent),
      startButton_(this),
      resultBox_(this),
      resultLabel_(this),
      log_(log),
      controller_(log),
      loadText_(&LoadResourceText) {
    startButton_.setText(QString::fromUtf8(window_text::kStartButton));
    startButton_.setDefault(true);
    startButton_.setFocusPolicy(Qt::StrongFocus);
    resultLabel_.setText(QString::fromUtf8(window_text::kResultLabel));
    resultLabel_.setTextFormat(Qt::PlainText);
    resultLabel_.setWordWrap(true);
    resultLabel_.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    resultLabel_.setFocusPolicy(Qt::NoFocus);
    // The box is named by its label, for a screen reader.
    resultLabel_.setBuddy(&resultBox_);

    resultBox_.setReadOnly(true);
    resultBox_.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    resultBox_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    resultBox_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resultBox_.setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    resultBox_.setFocusPolicy(Qt::StrongFocus);
    // No limit on the text, no undo history to grow with it.
    resultBox_.setMaximumBlockCount(0);
    resultBox_.setUndoRedoEnabled(false);
    resultCursor_ = resultBox_.viewport()->cursor();
    QPalette palette = resultBox_.palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, resultBackColor());
        palette.setColor(group, QPalette::Text, resultTextColor());
    }
    resultBox_.setPalette(palette);

    // The form's geometry, in the dialog units of a 10-point Japanese UI face.
    PlaceInDialogUnits(this, DialogFont(ProportionalJapaneseFaces(), 10), QSize(254, 123),
                       {
                           {&startButton_, QRect(11, 12, 43, 18)},
                           {&resultBox_, QRect(51, 36, 189, 79)},
                           {&resultLabel_, QRect(13, 36, 35, 12)},
                       });
    setTabOrder(&startButton_, &resultBox_);

    connect(&startButton_, &QPushButton::clicked, this,
            [this] { Guarded([&] { StartDiagnosis(false); }); });
    // After the right button's press has been handled.
    connect(
        &startButton_, &OptionMenuButton::remoteAccessCheckChosen, this,
        [this] { Guarded([&] { StartDiagnosis(true); }); }, Qt::QueuedConnection);
    connect(&controller_, &DiagnosisController::lineShown, this,
            [this](const QString& text) { Guarded([&] { AppendLine(text); }); });
    connect(&controller_, &DiagnosisController::internalError, this,
            [this](uint32_t code) { Guarded([&] { ShowInternalError(code); }); });
    connect(&controller_, &DiagnosisController::runFinished, this,
            [this] { Guarded([&] { FinishRun(); }); });
    connect(&controller_, &DiagnosisController::runTerminated, this,
            [this] { Guarded([&] { TerminateRun(); }); });
}

template <typename Handler>
void DiagnosisForm::Guarded(Handler handler) {
    try {
        handler();
    } catch (...) {
        ShowInternalErrorBox(this, CurrentErrorCode());
    }
}

void DiagnosisForm::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        startButton_.isEnabled() && startButton_.isVisible()) {
        startButton_.click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DiagnosisForm::CloseWindow() {
    // The main window deletes itself once closed; the program ends with it.
    window()->close();
}

void DiagnosisForm::StartDiagnosis(bool remoteAccessMode) {
    resultBox_.clear();
    startButton_.setAccessibleDescription(QString());
    startButton_.setEnabled(false);
    try {
        emit statusTextChanged(QString::fromStdString(loadText_(IDS_STATUS_RUNNING)));
    } catch (...) {
        ShowInternalErrorBox(this, CurrentErrorCode());
        CloseWindow();
        return;
    }
    if (!controller_.Start(remoteAccessMode)) {
        // Nothing would ever end the run: back to idle, then say why.
        startButton_.setEnabled(true);
        emit statusTextChanged(QString());
        ShowInternalErrorBox(this, controller_.startFailure());
        return;
    }
    // The wait cursor over the whole form, the box's text area included.
    setCursor(Qt::WaitCursor);
    resultBox_.viewport()->setCursor(Qt::WaitCursor);
}

void DiagnosisForm::AppendLine(const QString& text) {
    // An empty selection at the end, whatever the user selected; the line
    // replaces it, so the box's text is never rewritten as a whole.
    QTextCursor cursor = resultBox_.textCursor();
    cursor.movePosition(QTextCursor::End);
    resultBox_.setTextCursor(cursor);
    resultBox_.ensureCursorVisible();
    resultBox_.insertPlainText(text);
    // The box scrolls along: the caret after the new text stays in view.
    resultBox_.ensureCursorVisible();
}

void DiagnosisForm::ShowInternalError(uint32_t code) {
    ShowInternalErrorBox(this, code);
}

void DiagnosisForm::EndRun(const char* entry) {
    uint32_t failure = 0;
    try {
        log_.Write(LOG_INFO, entry);
    } catch (...) {
        failure = CurrentErrorCode();
    }
    unsetCursor();
    resultBox_.viewport()->setCursor(resultCursor_);
    if (failure != 0) {
        ShowInternalErrorBox(this, failure);
    }
}

void DiagnosisForm::FinishRun() {
    startButton_.setEnabled(true);
    // Disabling the button gave its focus away: a keyboard user starts the
    // next run where the last one was started.
#if VEMO_QT_ANNOUNCES
    startButton_.setFocus(Qt::OtherFocusReason);
    // The verdict, for a screen reader, after the button the focus came
    // back to.
    QAccessibleAnnouncementEvent announcement(&startButton_, resultBox_.toPlainText());
    QAccessible::updateAccessibility(&announcement);
#else
    // The verdict, for a screen reader: it speaks the button the focus comes
    // back to, with the button's description. (This Qt sends no
    // announcement on the accessibility bus, and its description change
    // carries no text.)
    startButton_.setAccessibleDescription(resultBox_.toPlainText());
    startButton_.setFocus(Qt::OtherFocusReason);
#endif
    emit statusTextChanged(QString());
    EndRun(log_text::kRunFinished);
}

void DiagnosisForm::TerminateRun() {
    EndRun(log_text::kRunTerminated);
    CloseWindow();
}
