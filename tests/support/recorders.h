// Recorder stand-ins for the view window and the message box.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

struct RecordedMessage {
    unsigned msg;
    WPARAM wParam;
    std::string text;  // the copied text of WM_LOG_MESSAGE, else empty
};

// Records every message sent or posted to it; copies WM_LOG_MESSAGE texts
// as the real view does (the text is valid only during the send).
class RecorderWindow : public VmWindow {
public:
    LRESULT SendMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;
    bool PostMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

    std::vector<RecordedMessage> messages() const;
    // The WM_LOG_MESSAGE texts, in order.
    std::vector<std::string> lines() const;
    // The completion messages received (WM_DIAGNOSIS_FINISHED/TERMINATED).
    std::vector<unsigned> completions() const;

private:
    mutable std::mutex mutex_;
    std::vector<RecordedMessage> messages_;
};

struct RecordedBox {
    HWND owner;
    std::string text;
    std::string caption;
    unsigned type;
};

// Installs a recording message-box handler for its lifetime.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    std::vector<RecordedBox> boxes() const;

private:
    MessageBoxHandler previous_;
};

// Every catch-all shows the same box: exactly one "Internal Error (0x%08x)"
// with `code`, the application name as caption, an error icon, owned by
// `owner`.
void ExpectInternalErrorBox(const MessageBoxRecorder& boxes, uint32_t code, HWND owner);
