// Message boxes of the program as Qt message boxes: modal, owned by the
// window given as owner, always shown on the GUI thread. A box asked for on
// a worker thread is shown on the GUI thread while the worker waits.
#pragma once

#include "platform/window.h"

class QMessageBox;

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
int QtMessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type);
