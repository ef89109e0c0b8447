#include "support/recorders.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/error.h"

namespace {
std::mutex g_boxMutex;
std::vector<RecordedBox> g_boxes;

int RecordBox(const std::string& text, const std::string& caption, unsigned type) {
    std::lock_guard<std::mutex> guard(g_boxMutex);
    g_boxes.push_back({text, caption, type});
    return IDOK;
}
}  // namespace

std::string ShownWithCrLf(const std::string& text) {
    std::string shown;
    for (char c : ShownLineText(text)) {
        if (c == '\n') {
            shown += '\r';
        }
        shown += c;
    }
    return shown;
}

void RecorderSink::LineShown(const std::string& text, std::optional<unsigned> id) {
    const std::string shown = ShownWithCrLf(text);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        afterEnd_ = afterEnd_ || !completions_.empty();
        lines_.push_back(shown);
        ids_.push_back(id);
    }
    log_.LineShown(text, id);
}

void RecorderSink::InternalError(uint32_t code) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        afterEnd_ = afterEnd_ || !completions_.empty();
        internalErrors_.push_back(code);
    }
    ShowInternalError(code);
}

void RecorderSink::RunEnded(const RunReport& report) {
    std::lock_guard<std::mutex> guard(mutex_);
    afterEnd_ = afterEnd_ || !completions_.empty();
    completions_.push_back(report.end);
    reports_.push_back(report);
}

std::vector<RunReport> RecorderSink::reports() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reports_;
}

void RecorderSink::Record() {
    std::lock_guard<std::mutex> guard(mutex_);
    afterEnd_ = afterEnd_ || !completions_.empty();
}

bool RecorderSink::endedLast() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return completions_.size() == 1 && !afterEnd_;
}

std::vector<std::string> RecorderSink::lines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
}

std::vector<std::optional<unsigned>> RecorderSink::ids() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return ids_;
}

std::vector<RunEnd> RecorderSink::completions() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return completions_;
}

std::vector<uint32_t> RecorderSink::internalErrors() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return internalErrors_;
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

void ExpectInternalErrorBox(const MessageBoxRecorder& boxes, uint32_t code) {
    const std::vector<RecordedBox> shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    char text[64];
    std::snprintf(text, sizeof text, "Internal Error (0x%08x)", code);
    EXPECT_EQ(shown[0].text, text);
    EXPECT_EQ(shown[0].caption, "vemochecker");
    EXPECT_EQ(shown[0].type, MB_OK | MB_ICONERROR);
}

DiagnosisEvents& RunLog() {
    static LogSubscriber log;
    return log;
}
