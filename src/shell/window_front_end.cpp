/*
 * Puts the start-up sequence on the screen: a modal consent dialog, then the main window, then
 * Qt's event loop. Open has CreateMainWindow fill mainWindow_ and view_, which ShowInternalError
 * later uses.
 */
#include "shell/window_front_end.h"

#include <QApplication>
#include <QScreen>

#include "platform/window.h"
#include "shell/diagnosis_window.h"
#include "shell/dlg_license.h"
#include "shell/main_frame.h"
#include "ui/message_box.h"
#include "ui/vemochecker_view.h"

WindowFrontEnd::WindowFrontEnd() = default;

WindowFrontEnd::~WindowFrontEnd() {
    // A frame that start-up made but never handed to the event loop.
    delete mainWindow_.data();
}

bool WindowFrontEnd::AskConsent() {
    CDlgLicense dialog;
    return dialog.DoModal() == IDOK;
}

bool WindowFrontEnd::CreateMainWindow() {
    DiagnosisWindow window = CreateDiagnosisWindow();
    if (window.frame == nullptr) {
        return false;
    }
    mainWindow_ = window.frame;
    view_ = window.view;
    return true;
}

bool WindowFrontEnd::Open() {
    if (!CreateMainWindow() || mainWindow_ == nullptr) {
        return false;
    }
    // Centred on the screen, shown and painted at once.
    QWidget* frame = mainWindow_;
    // The size has to be settled first, as the centring below works from it.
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

// The event loop's own return value is dropped.
int WindowFrontEnd::Run() {
    QApplication::exec();
    return kExitVerdict;
}

// view_ is a plain pointer that nothing here resets, while mainWindow_ turns null when the frame
// is deleted; hence both are tested.
void WindowFrontEnd::ShowInternalError(uint32_t code) {
    ::ShowInternalError(view_ != nullptr && mainWindow_ != nullptr ? view_ : nullptr, code);
}
