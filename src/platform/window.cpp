/*
 * Sends each message box through one process-wide handler pointer, which is atomic so that a front
 * end can swap it while other threads show boxes. The standard-error handler is in place from the
 * start, so a box can be shown before any front end exists.
 */
#include "platform/window.h"

#include <atomic>
#include <cstdio>

#include "platform/error.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"

namespace {
int StderrMessageBox(const std::string& text, const std::string& caption, unsigned) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
}
std::atomic<MessageBoxHandler> g_messageBox{&StderrMessageBox};
}  // namespace

int MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    return g_messageBox.load()(text, caption, type);
}

// A null handler restores the standard-error one, so the pointer is never null.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return g_messageBox.exchange(handler ? handler : &StderrMessageBox);
}

MessageBoxHandler CurrentMessageBoxHandler() {
    return g_messageBox.load();
}

std::string InternalErrorCaption() {
    const char* caption = FindResourceText(IDS_APP_NAME);
    return caption ? caption : "";
}

void ShowInternalError(uint32_t code) {
    MessageBox(InternalErrorText(code), InternalErrorCaption(), MB_OK | MB_ICONERROR);
}
