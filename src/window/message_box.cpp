#include "window/message_box.h"

#include "app/app_state.h"
#include "platform/last_error.h"

void ShowMessageBox(QWidget* owner, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, QString::fromStdString(AppState().appName), text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowInternalErrorBox(QWidget* owner) {
    ShowMessageBox(owner, QString::fromStdString(InternalErrorText()), QMessageBox::Critical);
}
