#include "platform/window.h"

#include <atomic>
#include <cstdio>

#include "platform/app_state.h"
#include "platform/last_error.h"

namespace {
int StderrMessageBox(HWND, const std::string& text, const std::string& caption, unsigned) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
}
std::atomic<MessageBoxHandler> g_messageBox{&StderrMessageBox};
}  // namespace

int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type) {
    return g_messageBox.load()(owner, text, caption, type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return g_messageBox.exchange(handler ? handler : &StderrMessageBox);
}

void ShowInternalError(HWND owner) {
    MessageBox(owner, InternalErrorText(), AppState().appName, MB_OK | MB_ICONERROR);
}
