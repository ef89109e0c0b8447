#include "support/recorders.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {
std::mutex g_boxMutex;
std::vector<RecordedBox> g_boxes;

int RecordBox(HWND owner, const std::string& text, const std::string& caption, unsigned type) {
    std::lock_guard<std::mutex> guard(g_boxMutex);
    g_boxes.push_back({owner, text, caption, type});
    return IDOK;
}
}  // namespace

LRESULT RecorderWindow::SendMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string text;
    if (msg == WM_LOG_MESSAGE) {
        text = reinterpret_cast<const char*>(lParam);
    }
    messages_.push_back({msg, wParam, text});
    return 0;
}

bool RecorderWindow::PostMessage(unsigned msg, WPARAM wParam, LPARAM) {
    std::lock_guard<std::mutex> guard(mutex_);
    messages_.push_back({msg, wParam, {}});
    return true;
}

std::vector<RecordedMessage> RecorderWindow::messages() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
}

std::vector<std::string> RecorderWindow::lines() const {
    std::vector<std::string> out;
    for (const auto& m : messages()) {
        if (m.msg == WM_LOG_MESSAGE) {
            out.push_back(m.text);
        }
    }
    return out;
}

std::vector<unsigned> RecorderWindow::completions() const {
    std::vector<unsigned> out;
    for (const auto& m : messages()) {
        if (m.msg == WM_DIAGNOSIS_FINISHED || m.msg == WM_DIAGNOSIS_TERMINATED) {
            out.push_back(m.msg);
        }
    }
    return out;
}

MessageBoxRecorder::MessageBoxRecorder() {
    {
        std::lock_guard<std::mutex> guard(g_boxMutex);
        g_boxes.clear();
    }
    previous_ = SetMessageBoxHandler(&RecordBox);
}

MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageBoxHandler(previous_);
}

std::vector<RecordedBox> MessageBoxRecorder::boxes() const {
    std::lock_guard<std::mutex> guard(g_boxMutex);
    return g_boxes;
}

void ExpectInternalErrorBox(const MessageBoxRecorder& boxes, uint32_t code, HWND owner) {
    const std::vector<RecordedBox> shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    char text[64];
    std::snprintf(text, sizeof text, "Internal Error (0x%08x)", code);
    EXPECT_EQ(shown[0].text, text);
    EXPECT_EQ(shown[0].caption, "vemochecker");
    EXPECT_EQ(shown[0].owner, owner);
    EXPECT_EQ(shown[0].type, MB_OK | MB_ICONERROR);
}
