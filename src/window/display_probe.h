// Whether the desktop session the environment names answers, asked before
// Qt is: Qt aborts the process when the display it picked does not answer.
#pragma once

#include <string>

// Empty when a display the window can use answers, or when the platform
// needs none (QT_QPA_PLATFORM=offscreen, for example); otherwise one line
// that says what does not answer. Call only when a display is named at
// all (HasDisplay).
std::string ProbeDisplay();
