#include "ui/vemochecker_view.h"

#include <QScrollBar>
#include <QTextCursor>

#include "log/log_file.h"
#include "resources/resource_text.h"
#include "platform/error.h"
#include "ui/message_box.h"
#include "ui/ui_resources.h"
#include "ui/view_host.h"

CVemoCheckerView::CVemoCheckerView() : CVmFormView(kDiagnosisForm), loadText_(&LoadResourceText) {
    connect(&controller_, &DiagnosisController::lineShown, this,
            [this](const QString& text) { Guarded([&] { OnLineShown(text); }); });
    connect(&controller_, &DiagnosisController::internalError, this,
            [this](uint32_t code) { Guarded([&] { OnInternalError(code); }); });
    connect(&controller_, &DiagnosisController::runFinished, this,
            [this] { Guarded([&] { OnDiagnosisFinished(); }); });
    connect(&controller_, &DiagnosisController::runTerminated, this,
            [this] { Guarded([&] { OnDiagnosisTerminated(); }); });
}

CVemoCheckerView::~CVemoCheckerView() = default;

template <typename Handler>
void CVemoCheckerView::Guarded(Handler handler) {
    try {
        handler();
    } catch (...) {
        ShowInternalError(this, CurrentErrorCode());
    }
}

bool CVemoCheckerView::PreCreateWindow() {
    // Neither a border nor a sunken edge around the form.
    setContentsMargins(0, 0, 0, 0);
    return true;
}

QWidget* CVemoCheckerView::ControlFor(const DialogControl& control) {
    switch (control.id) {
        case IDC_START_DIAGNOSIS:
            return &startButton;
        case IDC_RESULT:
            return &resultEdit;
        default:
            return nullptr;
    }
}

void CVemoCheckerView::DoDataExchange() {
    // The controls are this view's own members (see ControlFor); what is
    // left to bind is the button's click and its menu's command. The
    // command comes after the right button's press has been handled.
    connect(&startButton, &QPushButton::clicked, this,
            [this] { Guarded([&] { OnStartDiagnosis(); }); });
    connect(
        &startButton, &CRightClickMenuButton::remoteAccessCheckChosen, this,
        [this] { Guarded([&] { OnRemoteAccessCheck(); }); }, Qt::QueuedConnection);
}

void CVemoCheckerView::OnInitialUpdate() {
    CVmFormView::OnInitialUpdate();
    if (CVmViewHost* host = Host()) {
        host->RecalcLayout();
    }
    // No limit on the box's text, no undo history to grow with it.
    resultEdit.setMaximumBlockCount(0);
    resultEdit.setUndoRedoEnabled(false);
    resultCursor_ = resultEdit.viewport()->cursor();
    OnCtlColor();
}

void CVemoCheckerView::OnCtlColor() {
    // The read-only box is white like an editable one, not grey; its text
    // is dark to go with it, since a dark colour scheme's text is light.
    QPalette palette = resultEdit.palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, resultBackBrush);
        palette.setColor(group, QPalette::Text, resultTextColor);
    }
    resultEdit.setPalette(palette);
}

CVmViewHost* CVemoCheckerView::Host() const {
    return dynamic_cast<CVmViewHost*>(window());
}

void CVemoCheckerView::SetStatusText(const QString& text) {
    if (CVmViewHost* host = Host()) {
        host->SetStatusText(text);
    }
}

void CVemoCheckerView::DestroyMainWindow() {
    // The frame deletes itself once closed; the program ends with its last
    // window.
    window()->close();
}

void CVemoCheckerView::BeginWaitCursor() {
    if (waitCursorCount_++ == 0) {
        setCursor(Qt::WaitCursor);
        resultEdit.viewport()->setCursor(Qt::WaitCursor);
    }
}

void CVemoCheckerView::EndWaitCursor() {
    if (waitCursorCount_ > 0 && --waitCursorCount_ == 0) {
        unsetCursor();
        resultEdit.viewport()->setCursor(resultCursor_);
    }
}

void CVemoCheckerView::OnStartDiagnosis(bool remoteAccessMode) {
    resultEdit.clear();
    startButton.setEnabled(false);
    try {
        SetStatusText(QString::fromUtf8(loadText_(IDS_STATUS_RUNNING)));
    } catch (...) {
        ShowInternalError(this, CurrentErrorCode());
        DestroyMainWindow();
        return;
    }
    if (!controller_.Start(remoteAccessMode)) {
        // Nothing would ever end the run: back to idle, then say why.
        startButton.setEnabled(true);
        SetStatusText(QString());
        ShowInternalError(this, controller_.startFailure());
        return;
    }
    BeginWaitCursor();
}

void CVemoCheckerView::OnRemoteAccessCheck() {
    OnStartDiagnosis(true);
}

void CVemoCheckerView::OnLineShown(const QString& text) {
    // An empty selection at the end, whatever the user selected; the line
    // replaces it, so the box's text is never rewritten as a whole.
    QTextCursor cursor = resultEdit.textCursor();
    cursor.movePosition(QTextCursor::End);
    resultEdit.setTextCursor(cursor);
    resultEdit.ensureCursorVisible();
    resultEdit.insertPlainText(text);
    // The box scrolls along (automatic vertical scrolling): the caret after
    // the new text stays in view.
    resultEdit.ensureCursorVisible();
}

void CVemoCheckerView::OnInternalError(uint32_t code) {
    ShowInternalError(this, code);
}

void CVemoCheckerView::EndRun(const char* entry) {
    // A log file that cannot be written must not leave the view half idle
    // (wait cursor): finish first, then report.
    uint32_t failure = 0;
    bool logged = true;
    try {
        ProcessLog().Write(LOG_INFO, entry);
    } catch (...) {
        logged = false;
        failure = CurrentErrorCode();
    }
    EndWaitCursor();
    if (!logged) {
        ShowInternalError(this, failure);
    }
}

void CVemoCheckerView::OnDiagnosisFinished() {
    startButton.setEnabled(true);
    // Disabling the button gave its focus away: a keyboard user starts the
    // next run where the last one was started.
    startButton.setFocus(Qt::OtherFocusReason);
    SetStatusText(QString());
    EndRun("Diagnosis thread is finished.\n");
}

void CVemoCheckerView::OnDiagnosisTerminated() {
    EndRun("Diagnosis thread is terminated.\n");
    DestroyMainWindow();
}
