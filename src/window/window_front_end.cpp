#include "window/window_front_end.h"

#include <QApplication>
#include <QScreen>

#include "app/app_state.h"
#include "platform/error.h"
#include "window/consent_dialog.h"
#include "window/diagnosis_form.h"
#include "window/message_box.h"

WindowFrontEnd::WindowFrontEnd() = default;

WindowFrontEnd::~WindowFrontEnd() {
    // A window that start-up made but never handed to the event loop.
    delete mainWindow_.data();
}

bool WindowFrontEnd::AskConsent() {
    ConsentDialog dialog;
    return dialog.Ask();
}

MainWindow* WindowFrontEnd::CreateMainWindow() {
    QString title;
    try {
        title = QString::fromStdString(WindowTitle(AppState().productVersion));
    } catch (...) {
        // No main window exists yet to own the box.
        ShowInternalErrorBox(nullptr, CurrentErrorCause());
        return nullptr;
    }
    return new MainWindow(title, *log_);
}

bool WindowFrontEnd::Open(LogFile& log) {
    log_ = &log;
    mainWindow_ = CreateMainWindow();
    if (mainWindow_ == nullptr) {
        return false;
    }
    // Centred on the screen, shown and painted at once.
    MainWindow* window = mainWindow_;
    window->adjustSize();
    if (const QScreen* screen = window->screen()) {
        QRect area = window->frameGeometry();
        area.moveCenter(screen->availableGeometry().center());
        window->move(area.topLeft());
    }
    window->show();
    // The keyboard's focus comes with it, as it was in the consent dialog.
    window->activateWindow();
    window->repaint();
    return true;
}

int WindowFrontEnd::Run() {
    QApplication::exec();
    return kExitVerdict;
}

QWidget* WindowFrontEnd::BoxOwner() const {
    return mainWindow_ != nullptr ? &mainWindow_->form() : nullptr;
}

void WindowFrontEnd::ShowMessage(const std::string& text, MessageIcon icon) {
    ShowMessageBox(BoxOwner(), QString::fromStdString(text),
                   icon == MessageIcon::kError ? QMessageBox::Critical : QMessageBox::NoIcon);
}

void WindowFrontEnd::ShowInternalError(const InternalErrorCause& cause) {
    ShowInternalErrorBox(BoxOwner(), cause);
}
