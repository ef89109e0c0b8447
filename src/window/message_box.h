// The window's message boxes: Qt message boxes with the program's name as
// caption and the one button OK, modal for the whole application, shown on
// the GUI thread by whoever owns them.
#pragma once

#include <QMessageBox>

class QString;

void ShowMessageBox(QWidget* owner, const QString& text, QMessageBox::Icon icon);

// The catch-all's box: "Internal Error (0x%08x)" with the thread's
// last-error value and an error icon.
void ShowInternalErrorBox(QWidget* owner);
