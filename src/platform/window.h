// The program's message boxes, whichever front end shows them: each front
// end installs its own handler; without one the text goes to standard error.
#pragma once

#include <cstdint>
#include <string>

// Message box styles and results (the subset the program uses).
constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_ICONERROR = 0x00000010;
constexpr int IDOK = 1;

// Shows a modal message box and waits for the user.
using MessageBoxHandler = int (*)(const std::string& text, const std::string& caption,
                                  unsigned type);
int MessageBox(const std::string& text, const std::string& caption, unsigned type);
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
MessageBoxHandler CurrentMessageBoxHandler();

// Shows "Internal Error (0x%08x)" with `code` (CurrentErrorCode() in a
// catch-all), the application name as caption and an error icon.
void ShowInternalError(uint32_t code);
// That box's caption: the application name.
std::string InternalErrorCaption();
