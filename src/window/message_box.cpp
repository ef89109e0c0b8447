/*
 * Shows a message in a modal box and returns once it is closed; internal errors are turned into
 * text and take the same route.
 */
#include "window/message_box.h"

#include "app/app_state.h"
#include "platform/error.h"

void ShowMessageBox(QWidget* owner, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, QString::fromStdString(AppState().appName), text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // Markup in the message is shown as typed.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowInternalErrorBox(QWidget* owner, const InternalErrorCause& cause) {
    ShowMessageBox(owner, QString::fromStdString(InternalErrorText(cause)), QMessageBox::Critical);
}
