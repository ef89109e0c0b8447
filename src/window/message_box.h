// The window's message boxes: Qt message boxes with the program's name as
// caption and the one button OK, modal for the whole application, shown on
// the GUI thread by whoever owns them.
#pragma once

#include <QMessageBox>

#include <cstdint>

#include "platform/error.h"

class QString;

void ShowMessageBox(QWidget* owner, const QString& text, QMessageBox::Icon icon);

// The catch-all's box: "Internal Error (0x%08x)" with `code`
// (CurrentErrorCause() in a catch-all) and an error icon.
void ShowInternalErrorBox(QWidget* owner, const InternalErrorCause& cause);
