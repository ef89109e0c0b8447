// Message boxes of the program as Qt message boxes: modal, always shown on
// the GUI thread. A box asked for on a worker thread is shown on the GUI
// thread while the worker waits.
#pragma once

#include <string>

#include "platform/window.h"

class QMessageBox;
class QWidget;

// Installs the Qt message box with SetMessageBoxHandler. Call on the GUI
// thread once the QApplication exists.
void InstallQtMessageBox();

// Shows a prepared box and returns the button the user chose (a
// QMessageBox::StandardButton). Runs on the GUI thread.
using MessageBoxPresenter = int (*)(QMessageBox& box);

// Replaces the step that shows the box and waits for the user; tests answer
// boxes with it. Null restores the modal run. Returns the previous one.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The handler that InstallQtMessageBox installs.
int QtMessageBox(const std::string& text, const std::string& caption, unsigned type);

// The catch-all's "Internal Error" box owned by `owner` (GUI thread), when
// the Qt message box is installed; else as ShowInternalError() shows it.
void ShowInternalError(QWidget* owner, uint32_t code);
