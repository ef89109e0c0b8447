// What the form's controls need of their window: a send (returns once the
// receiver has handled the message) and a post. The Qt view implements it.
#pragma once

#include <cstdint>
#include <string>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_APP = 0x8000;

// The remote-access check's menu command, addressed to the diagnosis view.
constexpr unsigned ID_REMOTE_ACCESS_CHECK = 32772;

class VmWindow {
public:
    virtual ~VmWindow() = default;
    // Like a window message sent from another thread: blocks until the
    // receiver's thread has handled it; a direct call on that thread.
    virtual LRESULT SendMessage(unsigned msg, WPARAM wParam, LPARAM lParam) = 0;
    // Queues the message and returns at once.
    virtual bool PostMessage(unsigned msg, WPARAM wParam, LPARAM lParam) = 0;
};

using HWND = VmWindow*;

// Message box styles and results (the subset the program uses).
constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_ICONERROR = 0x00000010;
constexpr int IDOK = 1;

// Shows a modal message box owned by `owner` (may be null) and waits for the
// user. Each front end installs its own implementation; without one the text
// goes to standard error.
using MessageBoxHandler = int (*)(HWND owner, const std::string& text, const std::string& caption,
                                  unsigned type);
int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type);
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows "Internal Error (0x%08x)" with the thread's last-error value, the
// application name as caption and an error icon: every catch-all does this.
void ShowInternalError(HWND owner);
